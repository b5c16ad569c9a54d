#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media_reader {

// The archive test's verdict, one of the platform::kArchive* results.
int testZip(const std::string& path);

// The unpacking platform::extractByEnding asks for, with libzip itself.
std::vector<std::string> unpackZip(const std::string& archive, const std::string& folder,
                                   const std::vector<std::string>& endings, std::uint64_t limit,
                                   std::uint64_t total);

}  // namespace media_reader
