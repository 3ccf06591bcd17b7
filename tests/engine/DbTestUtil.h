// Helpers of the analysis-database tests: framing, raw streams, dumps. Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/database/AnalysisDatabase.h"

namespace qvx::test {

// Little-endian 32-bit value as 4 bytes.
std::string Le32(uint32_t value);
// One framed record: length, then the payload.
std::string Frame(const std::string& payload);
// Writes raw stream bytes into the storage at path (creating it and the folders of streamPath).
void PutRawStream(const std::string& path, const std::string& streamPath, const std::string& bytes);
// The payloads of a stream, read through the database; "<damaged>" appended when the read met
// damage.
std::vector<std::string> ReadRecords(CAnalysisDatabase& db, const std::string& streamPath);
// dbdump run in-process: its exit status and standard output (or error).
int DbDump(const std::vector<std::string>& args, std::string& out);

}  // namespace qvx::test
