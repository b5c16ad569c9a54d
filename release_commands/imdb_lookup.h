#pragma once

#include "site_frame/site_run.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tolmar {

// IMDB: a film's title page from the IMDb web service, answered as a 72-column box.
void siteImdb(SiteRun& run);

// The IMDb server's HTTP port.
inline constexpr int kImdbPort = 80;
// A page larger than this is read only this far.
inline constexpr std::size_t kImdbResponseLimit = 2 * 1024 * 1024;
// A real title page's plot outline is a few hundred characters and its cast list a few dozen rows:
// the box keeps at most this much of either, whatever a page holds.
inline constexpr std::size_t kImdbPlotLimit = 1000;
inline constexpr std::size_t kImdbCastRowLimit = 40;

// siteImdb against another port of the configured host: tests run their own server on loopback.
void siteImdbOnPort(SiteRun& run, int port);

struct ImdbOptions {
  bool ratings = false, genre = false, tagline = false, plotOutline = false, cast = false;
};

// The title of a release name without its tags and separators ("The.Movie.2002.DVDRiP.XViD-GRP"
// gives "The Movie 2002 XViD GRP").
std::string cleanImdbTitle(const std::string& title);
// Every byte but letters, digits and "-._~" written as %XX: a blank becomes %20, and "&", "#" or a
// line break cannot change the request.
std::string urlEncode(const std::string& text);
// "/Tsearch?title=" & the encoded title & "&sort=smart&tv=both".
std::string imdbSearchPath(const std::string& title);
// The request for a path, as the server gets it.
std::string imdbRequest(const std::string& path, const std::string& host);

// What the first answer leads to: the title page's path, or the reply that ends the look-up.
struct TitlePageChoice {
  std::string path;
  std::string reply;  // " No match for this title." or " Cannot retrieve data from IMDb." when set
};
TitlePageChoice chooseTitlePage(const std::string& response, const std::string& host);

// The cleaned text between two markers of a page ("" when a marker is missing).
std::string extractHtmlField(const std::string& html, const std::string& startMarker, const std::string& endMarker);
// The text word-wrapped into box rows of the value column (see the box rows below).
std::string wrapText(std::string text, int width, int indent, int leadLines, bool joinLines);

// Runs one step of the box; a failure shows the error box and the next step runs.
using StepRunner = std::function<bool(const std::function<void()>&)>;
// The box for a title page, or nothing when the page has no title element. `address` is the server's
// web address ("http://www.imdb.com").
std::optional<std::string> imdbBox(const std::string& page, const std::string& address, const std::string& path,
                                   const ImdbOptions& options, const StepRunner& step);

}  // namespace tolmar
