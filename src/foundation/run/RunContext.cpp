#include "foundation/run/RunContext.h"

#include "foundation/text/UrlPasswords.h"
#include "foundation/text/UrlUtils.h"

namespace qvx {

void CRunContext::Reset() {
  m_cancel.store(false);
  std::lock_guard lock(m_errorMutex);
  m_error = RunError{};
  m_hasError = false;
}

namespace {

// Texts that leave the run name log locations, which may carry a password in their URL: it is
// hidden before anyone sees the text. Progress texts come often; most hold no URL and pass as
// they are.
bool MayHoldUrl(const std::string& text) { return text.find("://") != std::string::npos; }

}  // namespace

void CRunContext::SetStage(const std::string& text) {
  if (m_sink == nullptr) return;
  m_sink->OnStage(MayHoldUrl(text) ? HideUrlPasswords(text) : text);
}

void CRunContext::SetProgress(const std::string& text, int percent, bool force) {
  if (m_sink == nullptr) return;
  if (MayHoldUrl(text)) {
    m_sink->OnProgress(HideUrlPasswords(text), percent, force);
  } else {
    m_sink->OnProgress(text, percent, force);
  }
}

void CRunContext::SetError(const std::string& message, const std::string& caption,
                           const std::string& helpTopic) {
  const std::string shown = HideUrlPasswords(message);
  {
    std::lock_guard lock(m_errorMutex);
    m_error = RunError{shown, caption, helpTopic};
    m_hasError = true;
  }
  // Outside the lock: the sink may take its own locks or ask for the error.
  if (m_sink != nullptr) m_sink->OnError(shown, caption, helpTopic);
}

bool CRunContext::HasError() const {
  std::lock_guard lock(m_errorMutex);
  return m_hasError;
}

RunError CRunContext::GetError() const {
  std::lock_guard lock(m_errorMutex);
  return m_error;
}

void CRunContext::SetFileKinds(std::string_view imageTypes, std::string_view pageTypes) {
  m_imageList = " " + std::string(imageTypes) + " ";
  m_pageList = " " + std::string(pageTypes) + " ";
}

bool CRunContext::IsPageOrFileOfKind(std::string_view url) const {
  const std::string_view type = GetUrlFileType(url);
  if (type.empty()) return false;
  if (type == "/") return true;
  std::string framed = " ";
  for (const char c : type) {
    framed += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  framed += ' ';
  if (m_imageList.find(framed) != std::string::npos) return false;
  return m_pageList.find(framed) != std::string::npos;
}

}  // namespace qvx
