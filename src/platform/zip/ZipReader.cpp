#include "platform/zip/ZipReader.h"

#include <zip.h>

namespace qvx::platform {
namespace {

std::error_code ErrorOf(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  if (code == ZIP_ER_CRC) return std::make_error_code(std::errc::illegal_byte_sequence);
  const int sys = zip_error_code_system(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && sys != 0) {
    return std::error_code(sys, std::generic_category());
  }
  return std::make_error_code(std::errc::io_error);
}

}  // namespace

CZipReader::~CZipReader() { Close(); }

void CZipReader::Close() {
  if (m_archive != nullptr) zip_discard(m_archive);
  m_archive = nullptr;
  m_entries.clear();
}

bool CZipReader::Open(const std::string& path, std::error_code& ec) {
  Close();
  ec.clear();
  int zerr = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    ec = ErrorOf(&error);
    zip_error_fini(&error);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<ZipEntryInfo> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t facts;
    zip_stat_init(&facts);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &facts) != 0 ||
        (facts.valid & ZIP_STAT_NAME) == 0 || (facts.valid & ZIP_STAT_SIZE) == 0) {
      ec = ErrorOf(zip_get_error(archive));
      zip_discard(archive);
      return false;
    }
    ZipEntryInfo info;
    info.Name = facts.name;
    info.Size = facts.size;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system,
                                         &attributes) != 0) {
      ec = ErrorOf(zip_get_error(archive));
      zip_discard(archive);
      return false;
    }
    info.OperatingSystem = system;
    info.ExternalAttributes = attributes;
    entries.push_back(std::move(info));
  }
  m_archive = archive;
  m_entries = std::move(entries);
  return true;
}

bool CZipReader::Read(std::size_t index, uint64_t maxBytes, std::string& out, std::error_code& ec) {
  ec.clear();
  out.clear();
  if (m_archive == nullptr || index >= m_entries.size()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  zip_file_t* file = zip_fopen_index(m_archive, index, 0);
  if (file == nullptr) {
    ec = ErrorOf(zip_get_error(m_archive));
    return false;
  }
  char buffer[65536];
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      ec = ErrorOf(zip_file_get_error(file));
      zip_fclose(file);
      return false;
    }
    if (got == 0) break;
    if (out.size() + static_cast<uint64_t>(got) > maxBytes) {
      ec = std::make_error_code(std::errc::file_too_large);
      zip_fclose(file);
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  const int closed = zip_fclose(file);
  if (closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    ec = ErrorOf(&error);
    zip_error_fini(&error);
    return false;
  }
  return true;
}

}  // namespace qvx::platform
