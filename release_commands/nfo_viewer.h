#pragma once

#include "site_frame/site_run.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tolmar {

// NFO: the NFO texts inside an archive.
void siteNfo(SiteRun& run);

// The keyword test an NFO's whole text must pass to be shown (ignoring case, anywhere in the text).
// "ra[r|rs]" is a character class: "ra" and one of "r", "|", "s".
inline constexpr std::string_view kNfoKeywordPattern =
    "(supplie[rd]|release[rd]|cracke[rd]|pack(e[rd]|ag(ing|e[rd]))|encode[rd]|rippe[rd]|dis[ck]s|ra[r|rs]|cds|size|"
    "date|type|title|genre|format|pro(tection|tect|t)|rating|quality|style|tracks|songs|album|label|artist|"
    "archiv(e|es))((\\s{1,10}by(\\s{1,10}|\\.{1,10}):)|(\\s{1,10}by:)|((\\s{1,10}|\\.{1,10})(\\]:|@:|:|\\];|@;|;))|"
    "(\\s{1,10}\\.{1,10}(\\]:|@:|:|\\];|@;|;))|(\\s{1,10}\\.{1,10}\\s{1,10}(\\]:|@:|:|\\];|@;|;))|(\\]:)|(:)|"
    "(\\.{2,10}))";

// True when the keyword pattern matches anywhere in the text. Throws platform::RegexError when the
// match limit is hit.
bool isNfoInfoLine(const std::string& text);

// The most one NFO run unpacks and shows, all members together: an NFO is a few kilobytes, and an
// archive of many large members must fill neither the work folder, nor the memory, nor the reply.
// Members past it stay in the archive.
inline constexpr std::size_t kNfoViewLimit = 1024 * 1024;

// The folder below the program's own folder in which each NFO run makes its own work folder.
inline constexpr const char* kNfoWorkParent = "temp/";

}  // namespace tolmar
