/*
 * Answers a SITE IMDB command. It turns the command words into option flags and a title, strips
 * release tags from the title, and asks the configured host for a search page. From that answer it
 * takes the title page path, either from the first hit or from a redirect, then fetches that page
 * and builds a 72-column text box from its fields. Each exchange opens its own connection through
 * fetch, and any failure ends the command with a one-line reply. Title cleaning, page choice and
 * box building each run through run.step; inside imdbBox every optional row runs as its own step,
 * so one row failing leaves the others in place.
 */
#include "release_commands/imdb_lookup.h"

#include "platform/regex.h"
#include "platform/tcp_client.h"
#include "platform/text_helpers.h"
#include "site_frame/command_gate.h"
#include "site_frame/site_helpers.h"

#include <array>
#include <cmath>
#include <string_view>

namespace tolmar {

namespace {

using platform::containsNoCase;
using platform::lowerCase;
using platform::Regex;
using platform::replaceAll;

// Sent when the command has no word after the command word, or when every remaining word was an
// option.
constexpr std::string_view kUsageReply =
    "  Syntax:  SITE IMDB [options] <title>\r\n"
    "  options: -r     ratings\r\n"
    "           -g     genre\r\n"
    "           -t     tagline\r\n"
    "           -o     plot outline\r\n"
    "           -c     cast";
constexpr std::string_view kNoMatchReply = " No match for this title.";
constexpr std::string_view kCannotRetrieveReply = " Cannot retrieve data from IMDb.";
constexpr std::string_view kCannotConnectReply = " Cannot connect to IMDb.";

// An optional separator, an optional tag and a required separator, each replaced by one blank.
// Because the tag is optional, any lone ".", "_" or "-" also becomes a blank, and ".." becomes one
// blank. "The.Movie.2002.DVDRiP.XViD-GRP" loses ".", ".", ".DVDRiP.", "-" and gives "The Movie
// 2002 XViD GRP".
constexpr std::string_view kReleaseTagPattern =
    "(\\.|_|-)?(S\\d{2}E\\d{2}|XXX|INTERACTIVE|PREAiR|VCD|SVCD|DVD|DVD(R|RiP|RiPXXX)|DiVX|TVRiP|VHSRIP|SWESUB|PDTV|"
    "SCREENER|SUBBED|TS|PROPER|(RE){1,}PACK|UNSUBBED|TELESYNC|INTERNAL|LiMiTED|TELECiNE|WS|READ\\.NFO|"
    "(LINE\\.D|D)UBBED|WORKPRINT|CAM|RETAIL)?(\\.|_|-)";
// The search page is recognised by its title element. The hit prefix is the HTML in front of the
// first result's link.
constexpr std::string_view kSearchPageMarker = "<title>imdb title search</title>";
constexpr std::string_view kNoMatchSentence = "sorry there were no matches for the title";
constexpr std::string_view kSearchHitPrefix = "<OL><LI><A HREF=\"";

// The labels are 17 characters (" | Title       : "), so 17 + 53 + " |" makes every row 72
// columns, the width of the head and foot.
constexpr int kValueWidth = 53;
constexpr std::string_view kBoxHead = " .--<<<  I M D b  >>>--------------------------------------------------.\r\n";
constexpr std::string_view kBoxFoot =
    " |---------------------------------------------------------------------|\r\n"
    " | Options: -r: ratings       -g: genre     -t: tagline                |\r\n"
    " |          -o: plot outline  -c: cast                                 |\r\n"
    " `---------------------------------------------------------------------'";
// Same width as the labels, so second and later cast rows line up under the first.
constexpr std::string_view kContinuationLabel = " |               ";
// Cast names are cut or dot-filled to exactly this many characters before the role.
constexpr int kCastNameWidth = 26;

// Lowercases only the first start.size() characters and compares them with start, so start must be
// lowercase. "-C" counts as "-c", and any word beginning with an option, such as "-rx", counts as
// that option.
bool beginsNoCase(const std::string& word, std::string_view start) {
  return lowerCase(word.substr(0, start.size())) == start;
}

std::string regexEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Deletes every "<...>" run, leaving only the text between tags.
std::string removeTags(const std::string& html) { return Regex("<[^>]*>", true, true).replace(html, ""); }

// padRight fills or cuts the value to 53 characters; a 60-character title keeps its first 53.
std::string boxRow(std::string_view label, const std::string& value) {
  return std::string(label) + padRight(value, kValueWidth) + " |\r\n";
}

// The number at the start of the text ("." as decimal mark); 0 when there is none.
double leadingNumber(const std::string& text) {
  // Takes digits and at most one point from the front, then builds the value digit by digit.
  // "7.5/10" gives 7, then 7 + 5 × 0.1 = 7.5, and "n/a" gives 0.
  std::size_t end = 0;
  bool seenPoint = false;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || (text[end] == '.' && !seenPoint))) {
    if (text[end] == '.') seenPoint = true;
    ++end;
  }
  const std::string number = text.substr(0, end);
  if (number.empty() || number == ".") return 0;
  double value = 0, scale = 0;
  for (const char c : number) {
    if (c == '.') {
      scale = 1;
      continue;
    }
    // After the point each digit is worth a tenth of the one before it: "6.25" gives 6 + 0.2 +
    // 0.05.
    if (scale > 0) {
      scale /= 10;
      value += (c - '0') * scale;
    } else {
      value = value * 10 + (c - '0');
    }
  }
  return value;
}

// Takes the first "<B>…</B>/10" whose inner text has no underscore and removes the bold tags,
// giving for example "7.5/10". The stars come from the part before "/".
std::string ratingValue(const std::string& page) {
  const auto matches = Regex("<B>[^_]*</B>/10", true, false).execute(page);
  if (matches.empty()) return "";
  const std::string rating = Regex("</?b>", true, true).replace(matches.front().text, "");
  // Halves go to the even neighbour: 7.5 gives eight stars, 6.5 six. A rating is out of 10: a page
  // claiming more gets ten, not a row (or an allocation) as long as the number it wrote.
  const double stars = std::nearbyint(leadingNumber(rating.substr(0, rating.find('/'))));
  // "n/a" counts as 0, so its row ends with the two blanks and no stars.
  return rating + "  " + std::string(static_cast<std::size_t>(std::clamp(stars, 0.0, 10.0)), '*');
}

// Collects the cast table rows, the ones holding a four-dot separator, joins them with CR LF,
// removes the tags once and splits them again. It keeps at most kImdbCastRowLimit lines and
// formats each as name, dots and role.
std::string castBlock(const std::string& page) {
  const auto matches =
      Regex("<TR><TD VALIGN=\"TOP\"><A[^_]{1,100}[\\.]{4}[^_]{1,70}</TD></TR>", true, true).execute(page);
  if (matches.empty()) return "";
  std::string joined;
  for (const auto& match : matches) joined += match.text + "\r\n";
  auto castLines = platform::splitText(removeTags(joined), "\r\n");
  castLines.pop_back();  // the empty rest after the last CR LF
  if (castLines.size() > kImdbCastRowLimit) castLines.resize(kImdbCastRowLimit);
  std::string block;
  bool first = true;
  for (const auto& castLine : castLines) {
    const auto parts = platform::splitText(castLine, ".... ");
    // The name keeps the blank in front of "....": "Ann Lee " gets 18 dots to fill 26, and
    // "Maximilian Theodor von Habsburg-Lothringen" is cut to "Maximilian Theodor von Hab".
    std::string name = parts[0].substr(0, kCastNameWidth);
    name.append(kCastNameWidth - name.size(), '.');
    const std::string role = parts.size() > 1 ? parts[1] : "";
    // The first line follows the " | Casting     : " label that imdbBox writes; later lines need
    // their own blank label.
    if (!first) block += kContinuationLabel;
    first = false;
    block += padRight(name + " " + role, kValueWidth) + " |\r\n";
  }
  return block;
}

// Exactly one of the two is set: the page bytes on success, the reply text on failure.
struct Exchange {
  std::string response;
  std::string failure;  // the reply that ends the look-up, when set
};

// One exchange: connect, send the request for the path, read the answer until the server closes.
Exchange fetch(const std::string& host, int port, const std::string& path) {
  platform::TcpClient socket;
  if (!socket.connect(host, std::to_string(port)) || !socket.send(imdbRequest(path, host)))
    return {"", std::string(kCannotConnectReply) + "\r\n"};
  const auto response = socket.receiveUntilClosed(kImdbResponseLimit);
  // A server that keeps the connection open, breaks it or closes it having sent nothing answered
  // nothing usable; a page cut at the size limit is read as far as it came.
  if (!response.capped && (!response.complete || response.bytes.empty()))
    return {"", std::string(kCannotConnectReply)};
  return {response.bytes, ""};
}

}  // namespace

// Replaces every tag-plus-separator run case-insensitively. "Pets.2016" gives "Pe 2016", because
// "ts." matches the TS tag and needs no separator in front.
std::string cleanImdbTitle(const std::string& title) {
  return Regex(kReleaseTagPattern, true, true).replace(title, " ");
}

std::string urlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Unsigned, so a byte above 127 splits into two nibbles from 0 to 15: é's UTF-8 bytes give
    // "%C3%A9", and a blank (0x20) gives "%20".
    const auto code = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[code >> 4];
      encoded += kHex[code & 15];
    }
  }
  return encoded;
}

std::string imdbSearchPath(const std::string& title) {
  return "/Tsearch?title=" + urlEncode(title) + "&sort=smart&tv=both";
}

// A POST with no body. "Connection: close" makes the server end its answer by closing, which is
// what fetch reads until.
std::string imdbRequest(const std::string& path, const std::string& host) {
  return "POST " + path + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" + "User-Agent: Microsoft IE 5.01\r\n" +
         "Accept: */*\r\n" + "Connection: close\r\n" + "\r\n";
}

// The first answer takes one of two forms: a search page or a redirect. On a search page the
// no-match sentence wins even when hits follow it; otherwise the first "/Title?<digits>" link is
// taken. Any other page, or a Location that does not name this host followed by /Title?<digits>,
// gives the cannot-retrieve reply.
TitlePageChoice chooseTitlePage(const std::string& response, const std::string& host) {
  if (containsNoCase(response, kSearchPageMarker)) {
    if (containsNoCase(response, kNoMatchSentence)) return {"", std::string(kNoMatchReply)};
    // The tests show this also matches a lowercase "<ol><li><a href=" page. A character other than
    // a digit right after "/Title?" gives no hit.
    const auto hits = Regex(regexEscaped(std::string(kSearchHitPrefix)) + "\\/Title\\?\\d{1,30}", true, false)
                          .execute(response);
    if (hits.empty()) return {"", std::string(kCannotRetrieveReply)};
    // Dropping the prefix leaves just the path, e.g. "/Title?0099999".
    return {hits.front().text.substr(kSearchHitPrefix.size()), ""};
  }
  if (!containsNoCase(response, "Location:")) return {"", std::string(kCannotRetrieveReply)};
  const auto redirect =
      Regex("Location: http://" + regexEscaped(host) + "(/Title\\?\\d{1,30})", true, false).execute(response);
  if (redirect.empty()) return {"", std::string(kCannotRetrieveReply)};
  // The bracketed group is the path without scheme and host, e.g. "/Title?0123456".
  return {redirect.front().subMatches.at(0), ""};
}

// Finds both markers in a lowercased copy, so marker case does not matter. It then takes the
// original text between them and cleans it. The tagline "<B>Tagline: </B>All  aboard,\tsoon.
// <A…>(more)</A><BR><BR>" loses its tags, the tab, "(more)" and the trailing blank, and its double
// blank becomes one: "All aboard, soon.".
std::string extractHtmlField(const std::string& html, const std::string& startMarker, const std::string& endMarker) {
  if (html.empty() || startMarker.empty() || endMarker.empty()) return "";
  const std::string lowerHtml = lowerCase(html);
  const auto start = lowerHtml.find(lowerCase(startMarker));
  if (start == std::string::npos) return "";
  // The end marker is searched only after the start, so an earlier "<BR><BR>" is ignored.
  const auto end = lowerHtml.find(lowerCase(endMarker), start);
  // One character right after the start marker (the blank or tag end that follows it) is skipped.
  const auto fieldStart = start + startMarker.size() + 1;
  // For "Start:<BR><BR>" the end is at 6 and the field would start at 7, so the result is empty
  // rather than a negative length.
  if (end == std::string::npos || end <= fieldStart) return "";
  std::string field = removeTags(html.substr(fieldStart, end - fieldStart));
  field = replaceAll(field, "\t", " ");
  field = replaceAll(field, "(more)", "");
  field = platform::trimBlanks(field);
  // One pass only: four blanks become two, and three become two.
  return replaceAll(field, "  ", " ");
}

// Returns the first row without a label, since the caller writes " | Plot Outline: ". Later rows
// start with " | " and the indent, 3 + 14 = 17 like a label, and every row text is padded to 53.
// For 120 "x" plus " end" at width 50, a blank goes in after 49 x, and the 71-x run is cut after
// 49 more. That gives rows of 49 x, 49 x and "x22 end".
std::string wrapText(std::string text, int width, int indent, int leadLines, bool joinLines) {
  if (joinLines) text = replaceAll(text, "\r\n", " ");
  // Width 1 or less would make the width - 1 pieces below empty or divide by zero.
  if (width < 2) return "";
  const std::size_t wide = static_cast<std::size_t>(width);
  const std::string indentBlanks(static_cast<std::size_t>(std::max(indent, 0)), ' ');
  std::string prefix;
  // Each lead line is an indented empty line ahead of the rows.
  for (int line = 0; line < leadLines; ++line) prefix = indentBlanks + prefix + "\r\n";
  // A text that fits one row gets the form of a first row, so the box keeps its right edge.
  if (text.size() <= wide) return prefix + padRight(text, kValueWidth) + " |";

  // Each step below copies the text once: inserting into (or erasing from) the whole text for every
  // piece would take time in the square of its length.
  if (text.substr(0, wide).find(' ') == std::string::npos) text.insert(wide - 1, " ");
  // The last word is cut after each width - 1 characters until at most `wide` of it remain.
  if (std::size_t wordStart = text.rfind(' ') + 1; text.size() - wordStart > wide) {
    std::string broken = text.substr(0, wordStart);
    for (; text.size() - wordStart > wide; wordStart += wide - 1) broken.append(text, wordStart, wide - 1) += ' ';
    text = std::move(broken.append(text, wordStart));
  }
  // Every longer run of non-blank characters that a blank ends is broken after each width - 1 of them.
  // The scan stops where the text ended before it, counted in the broken text.
  {
    const std::size_t scanEnd = text.size();
    std::string broken;
    broken.reserve(scanEnd + scanEnd / (wide - 1) + 1);
    std::size_t inserted = 0, wordStart = 0;
    bool blankSeen = false;
    for (std::size_t at = 0; at < text.size() && at + inserted < scanEnd; ++at) {
      if (text[at] != ' ') continue;
      for (; blankSeen && at - wordStart >= wide; wordStart += wide - 1, ++inserted) {
        broken.append(text, wordStart, wide - 1) += ' ';
      }
      broken.append(text, wordStart, at + 1 - wordStart);
      wordStart = at + 1;
      blankSeen = true;
    }
    text = std::move(broken.append(text, wordStart));
  }

  std::string rows;
  bool first = true;
  for (std::size_t at = 0;;) {
    // The last blank inside a row-wide window ends the row, and the text after it starts the next.
    const std::string window = text.substr(at, wide);
    const auto blank = window.rfind(' ');
    if (blank == std::string::npos) return prefix + rows + indentBlanks + window;
    const std::string rowText = window.substr(0, blank);
    rows += first ? padRight(rowText, kValueWidth) + " |\r\n"
                  : " | " + indentBlanks + padRight(rowText, kValueWidth) + " |\r\n";
    first = false;
    at += blank + 1;
    // Fewer than width characters left means they all fit in the last row, which has no CR LF.
    if (text.size() - at < wide) return prefix + rows + " | " + indentBlanks + padRight(text.substr(at), kValueWidth) + " |";
  }
}

// Takes the first title element. A "(dddd)" found after its start is split off as the year, so
// "Night Train (1999)" gives the title "Night Train " with its trailing blank, and the year 1999.
// The rows follow in a fixed order: title, year, url, then tagline, plot, genre, rating and cast
// as the options ask. A value that comes out empty leaves its row out.
std::optional<std::string> imdbBox(const std::string& page, const std::string& address, const std::string& path,
                                   const ImdbOptions& options, const StepRunner& step) {
  const auto titles = Regex("<title>[^<]*</title>", true, false).execute(page);
  if (titles.empty()) return std::nullopt;
  std::string title = Regex("</?title>", true, true).replace(titles.front().text, "");
  std::string year;
  const auto years = Regex("\\(\\d{4}\\)", true, false).execute(title);
  if (!years.empty() && years.front().position > 0) {
    year = years.front().text.substr(1, 4);
    title.resize(years.front().position);
  }

  std::string box(kBoxHead);
  box += boxRow(" | Title       : ", title);
  if (!year.empty()) box += boxRow(" | Year        : ", year);
  box += boxRow(" | Url         : ", address + path);
  // The value is computed inside the step, so a failure while reading one field affects only that
  // row.
  const auto optionalRow = [&](bool wanted, std::string_view label, const std::function<std::string()>& value) {
    if (!wanted) return;
    step([&] {
      const std::string text = value();
      if (!text.empty()) box += boxRow(label, text);
    });
  };
  optionalRow(options.tagline, " | Tagline     : ", [&] { return extractHtmlField(page, "Tagline:", "<BR><BR>"); });
  if (options.plotOutline) {
    step([&] {
      std::string plot = extractHtmlField(page, "Plot Outline:", "<BR><BR>");
      if (plot.empty()) plot = extractHtmlField(page, "Plot Summary:", "<BR><BR>");
      // Cutting to kImdbPlotLimit before wrapping keeps the box at (1000 + 48) / 49 = 21 plot
      // rows, whatever size the page's plot is.
      plot = replaceAll(plot, "\n", "").substr(0, kImdbPlotLimit);
      if (!plot.empty()) box += " | Plot Outline: " + wrapText(plot, 50, 14, 0, false) + "\r\n";
    });
  }
  optionalRow(options.genre, " | Genre       : ", [&] {
    // Text from "Genre</B>:" to the first "(", e.g. "Drama / Thriller" once the links are removed;
    // only its first line is kept.
    const std::string genre = extractHtmlField(page, "Genre</B>:", "(");
    return genre.substr(0, genre.find('\n'));
  });
  optionalRow(options.ratings, " | Rating      : ", [&] { return ratingValue(page); });
  if (options.cast) {
    step([&] {
      const std::string block = castBlock(page);
      // The cast block's rows already carry their own " |\r\n".
      if (!block.empty()) box += " | Casting     : " + block;
    });
  }
  // The foot has no CR LF, so the reply ends on its last border line.
  box += kBoxFoot;
  return box;
}

void siteImdbOnPort(SiteRun& run, int port) {
  if (!commandGate(run, run.config.imdbUserLevel, run.config.imdbAllowed)) return;
  const auto& words = run.context.commandWords;
  // Only the command word was given.
  if (words.size() < 2) {
    run.reply(std::string(kUsageReply));
    return;
  }
  ImdbOptions options;
  std::string title;
  static constexpr std::array<std::pair<std::string_view, bool ImdbOptions::*>, 5> kOptionWords = {{
      {"-r", &ImdbOptions::ratings},
      {"-g", &ImdbOptions::genre},
      {"-t", &ImdbOptions::tagline},
      {"-o", &ImdbOptions::plotOutline},
      {"-c", &ImdbOptions::cast},
  }};
  // The command word itself is checked too and dropped because it begins with "imdb". Every other
  // word that is not an option is added with a blank in front, and the trim removes the leading
  // one.
  for (const auto& word : words) {
    bool taken = false;
    for (const auto& [start, flag] : kOptionWords) {
      if (beginsNoCase(word, start)) {
        options.*flag = true;
        taken = true;
        break;
      }
    }
    if (!taken && !beginsNoCase(word, "imdb")) title += " " + word;
  }
  title = platform::trimBlanks(title);
  // "IMDB -r -c" or "IMDB  " (empty words) leaves no title.
  if (title.empty()) {
    run.reply(std::string(kUsageReply));
    return;
  }
  run.step([&] { title = cleanImdbTitle(title); });

  const std::string& host = run.config.imdbHost;
  Exchange search = fetch(host, port, imdbSearchPath(title));
  if (!search.failure.empty()) {
    run.reply(search.failure);
    return;
  }
  // Starts as the cannot-retrieve reply, so a step that fails before assigning still ends the
  // command with a reply.
  TitlePageChoice choice{"", std::string(kCannotRetrieveReply)};
  run.step([&] { choice = chooseTitlePage(search.response, host); });
  if (!choice.reply.empty()) {
    run.reply(choice.reply);
    return;
  }
  Exchange titlePage = fetch(host, port, choice.path);
  if (!titlePage.failure.empty()) {
    run.reply(titlePage.failure);
    return;
  }
  std::optional<std::string> box;
  run.step([&] {
    // The row steps go through run.step as well, so each one is reported and skipped alone.
    box = imdbBox(titlePage.response, "http://" + host, choice.path, options,
                  [&run](const std::function<void()>& work) { return run.step(work); });
  });
  // No box means the step failed or the page had no title element.
  run.reply(box ? *box : std::string(kCannotRetrieveReply));
}

// The live command uses the standard HTTP port; tests call siteImdbOnPort with their own.
void siteImdb(SiteRun& run) { siteImdbOnPort(run, kImdbPort); }

}  // namespace tolmar
