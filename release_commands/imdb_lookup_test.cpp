/*
 * Tests the look-up in two layers. The pure helpers (title cleaning, URL encoding, request text,
 * page choice, field extraction, wrapping and the box) run with kPlainStep, which just runs each
 * step. Full command runs go against a loopback WebServer that serves canned answers in order, one
 * per connection, and records each request. ImdbRun builds the SiteRun and reads the reply file
 * the command writes. expectBoxShape checks that every box line is 72 columns.
 */
#include "release_commands/imdb_lookup.h"

#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tolmar;
using testsite::LoopbackConnection;
using testsite::LoopbackServer;

// Runs the work directly and reports success, so a box built with it never shows an error box.
const StepRunner kPlainStep = [](const std::function<void()>& work) {
  work();
  return true;
};

// A box row as the reply shows it: the text filled to 70 columns, then " |" and CR LF.
std::string row(const std::string& text) { return text + std::string(70 - text.size(), ' ') + " |\r\n"; }

const std::string kHead = " .--<<<  I M D b  >>>--------------------------------------------------.\r\n";
const std::string kFoot =
    " |---------------------------------------------------------------------|\r\n"
    " | Options: -r: ratings       -g: genre     -t: tagline                |\r\n"
    " |          -o: plot outline  -c: cast                                 |\r\n"
    " `---------------------------------------------------------------------'";

// One HTTP answer holding every field the box reads. The tagline has a double blank, a tab and a
// "(more)" link, the 7.5 rating tests rounding, and the second cast name is longer than 26
// characters.
const std::string kTitlePage =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
    "<html><head><title>Night Train (1999)</title></head><body>\n"
    "<B>Tagline: </B>All  aboard,\tsoon. <A HREF=\"/more\">(more)</A><BR><BR>\n"
    "<B>Plot Outline: </B>A retired <I>conductor</I> takes one last night train.<BR><BR>\n"
    "<B>Genre</B>: <A HREF=\"/Sections/Genres/Drama/\">Drama</A> / Thriller (more)<BR>\n"
    "<B>User Rating:</B> <IMG SRC=\"/star_on.gif\"> <B>7.5</B>/10 (1,234 votes)</DIV>\n"
    "<TR><TD VALIGN=\"TOP\"><A HREF=\"/Name?0000001\">Ann Lee</A> .... Nurse</TD></TR><!-- row_end -->\n"
    "<TR><TD VALIGN=\"TOP\"><A HREF=\"/Name?0000002\">Maximilian Theodor von Habsburg-Lothringen</A> .... "
    "Conductor</TD></TR><!-- row_end -->\n"
    "</body></html>\n";

// Every line of a box is 72 columns, CR LF after all but the last.
void expectBoxShape(const std::string& box) {
  // Walks the lines between CR LFs, including the last line, which has no CR LF.
  std::size_t start = 0;
  for (;;) {
    const auto end = box.find("\r\n", start);
    const auto line = box.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_EQ(line.size(), 72u) << "[" << line << "]";
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

TEST(ImdbLookup, TitleCleaningAndTheSearchPath) {
  // "Night..Train" shows two separators becoming one blank; "Alien" has no separator and stays as
  // it is.
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"The.Movie.2002.DVDRiP.XViD-GRP", "The Movie 2002 XViD GRP"},
      {"Pets.2016", "Pe 2016"},
      {"Night..Train", "Night Train"},
      {"Alien", "Alien"},
  };
  for (const auto& [title, cleaned] : titles) EXPECT_EQ(cleanImdbTitle(title), cleaned) << title;
  // Each blank is encoded as %20, so the title stays one query value.
  EXPECT_EQ(imdbSearchPath("The Movie 2002 XViD GRP"), "/Tsearch?title=The%20Movie%202002%20XViD%20GRP&sort=smart&tv=both");
  // Every byte outside letters, digits and -._~ is encoded: "&" or "#" cannot end the title.
  EXPECT_EQ(urlEncode("a b&c#d/e?f=g+h%\r\n\xc3\xa9~x_y.z-"),
            "a%20b%26c%23d%2Fe%3Ff%3Dg%2Bh%25%0D%0A%C3%A9~x_y.z-");
  // The request carries the path and host as given, and ends with an empty line.
  EXPECT_EQ(imdbRequest("/Title?0012345", "www.imdb.com"),
            "POST /Title?0012345 HTTP/1.1\r\nHost: www.imdb.com\r\nUser-Agent: Microsoft IE 5.01\r\nAccept: */*\r\n"
            "Connection: close\r\n\r\n");
}

TEST(ImdbLookup, TheFirstAnswerLeadsToTheTitlePage) {
  const std::string searchHead = "HTTP/1.1 200 OK\r\n\r\n<html><TITLE>IMDb Title Search</TITLE>";
  struct Case {
    const char* name;
    std::string response;
    TitlePageChoice choice;
  };
  const std::vector<Case> cases = {
      {"no match", searchHead + "<P>Sorry there were no matches for the title</P><OL><LI><A HREF=\"/Title?1\">",
       {"", " No match for this title."}},
      {"first hit", searchHead + "<ol><li><a href=\"/Title?0099999\">A</a><ol><li><a href=\"/Title?1\">",
       {"/Title?0099999", ""}},
      {"no hit", searchHead + "<P>nothing here</P>", {"", " Cannot retrieve data from IMDb."}},
      {"too many digits", searchHead + "<OL><LI><A HREF=\"/Title?x12\">", {"", " Cannot retrieve data from IMDb."}},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://www.imdb.com/Title?0123456\r\n\r\n",
       {"/Title?0123456", ""}},
      {"redirect elsewhere", "HTTP/1.1 302 Found\r\nLocation: http://www.imdbXcom/Title?0123456\r\n\r\n",
       {"", " Cannot retrieve data from IMDb."}},
      {"neither", "HTTP/1.1 200 OK\r\n\r\n<html>hello</html>", {"", " Cannot retrieve data from IMDb."}},
  };
  for (const auto& c : cases) {
    const auto choice = chooseTitlePage(c.response, "www.imdb.com");
    EXPECT_EQ(choice.path, c.choice.path) << c.name;
    EXPECT_EQ(choice.reply, c.choice.reply) << c.name;
  }
}

TEST(ImdbLookup, FieldsBetweenMarkers) {
  // Lowercase markers find the mixed-case ones on the page.
  EXPECT_EQ(extractHtmlField(kTitlePage, "tagline:", "<br><br>"), "All aboard, soon.");
  // Each pair of blanks becomes one, in one pass: three or four blanks become two.
  EXPECT_EQ(extractHtmlField("x Start: a    b   c<BR><BR>", "Start:", "<BR><BR>"), "a  b  c");
  // The end marker comes before the field start, so there is no field.
  EXPECT_EQ(extractHtmlField("Start:<BR><BR>", "Start:", "<BR><BR>"), "");
  // A missing end marker gives "" rather than the rest of the page.
  EXPECT_EQ(extractHtmlField("Start: text", "Start:", "<BR><BR>"), "");
  EXPECT_EQ(extractHtmlField("text", "Start:", "<BR><BR>"), "");
  EXPECT_EQ(extractHtmlField("Start: text", "", "x"), "");
}

TEST(ImdbLookup, PlotRowsWrapUnderTheLabel) {
  // Short: one row of the value column.
  EXPECT_EQ(wrapText("A short plot.", 50, 14, 0, false), "A short plot." + std::string(40, ' ') + " |");
  // Width 1 gives "".
  EXPECT_EQ(wrapText("text", 1, 14, 0, false), "");

  std::string plot;
  // 120 words make a text far longer than one row.
  for (int word = 0; word < 120; ++word) plot += (word ? " word" : "word") + std::to_string(word);
  const std::string rows = " | Plot Outline: " + wrapText(plot, 50, 14, 0, false);
  expectBoxShape(rows);
  std::size_t count = 0;
  for (std::size_t at = rows.find("\r\n"); at != std::string::npos; at = rows.find("\r\n", at + 2)) {
    ++count;
    // Every row after the first starts with " |", one blank and the 14-blank indent, under the
    // label.
    EXPECT_EQ(rows.substr(at + 2, 17), " |" + std::string(15, ' '));
  }
  EXPECT_GT(count, 5u);
  EXPECT_NE(rows.find("word0 word1 word2"), std::string::npos);
  EXPECT_NE(rows.find("word119"), std::string::npos);

  // A word longer than a row is broken after each 49 characters.
  const std::string wrapped = wrapText(std::string(120, 'x') + " end", 50, 14, 0, false);
  const std::string full(49, 'x'), fill(4, ' '), indent(14, ' ');
  EXPECT_EQ(wrapped, full + fill + " |\r\n" + " | " + indent + full + fill + " |\r\n" + " | " + indent +
                         std::string(22, 'x') + " end" + std::string(27, ' ') + " |");
}

TEST(ImdbLookup, BoxWithEveryOption) {
  // Every option is on, so every row appears in the fixed order.
  const auto box = imdbBox(kTitlePage, "http://www.imdb.com", "/Title?0123456", {true, true, true, true, true}, kPlainStep);
  ASSERT_TRUE(box);
  // The title keeps the blank that stood before "(1999)".
  EXPECT_EQ(*box, kHead + row(" | Title       : Night Train ") + row(" | Year        : 1999") +
                      row(" | Url         : http://www.imdb.com/Title?0123456") +
                      row(" | Tagline     : All aboard, soon.") +
                      row(" | Plot Outline: A retired conductor takes one last night train.") +
                      row(" | Genre       : Drama / Thriller") + row(" | Rating      : 7.5/10  ********") +
                      row(" | Casting     : Ann Lee .................. Nurse") +
                      row(" |               Maximilian Theodor von Hab Conductor") + kFoot);
  expectBoxShape(*box);
}

TEST(ImdbLookup, BoxTitleYearAndRatingForms) {
  // Builds a page with a title element and an optional rating snippet.
  const auto page = [](const std::string& title, const std::string& rating = "") {
    return "<html><title>" + title + "</title>" + rating + "</html>";
  };
  struct Case {
    const char* name;
    std::string page;
    ImdbOptions options;
    std::string rows;
  };
  const std::string longTitle(60, 'T');
  const std::vector<Case> cases = {
      {"no options", page("Alien (1979)"), {}, row(" | Title       : Alien ") + row(" | Year        : 1979")},
      {"year first stays in the title", page("(1979) Alien"), {}, row(" | Title       : (1979) Alien")},
      {"no year", page("Alien"), {}, row(" | Title       : Alien")},
      {"long title cut", page(longTitle), {}, row(" | Title       : " + longTitle.substr(0, 53))},
      {"6.5 gives six stars", page("Alien", "_<b>6.5</b>/10"), {.ratings = true},
       row(" | Title       : Alien") + "URL" + row(" | Rating      : 6.5/10  ******")},
      {"no number, no stars", page("Alien", "_<B>n/a</B>/10"), {.ratings = true},
       row(" | Title       : Alien") + "URL" + row(" | Rating      : n/a/10  ")},
      {"a rating past 10 gets ten stars", page("Alien", "_<B>99999999999999999999</B>/10"), {.ratings = true},
       row(" | Title       : Alien") + "URL" + row(" | Rating      : 99999999999999999999/10  **********")},
      {"missing parts leave their rows out", page("Alien"), {true, true, true, true, true},
       row(" | Title       : Alien")},
  };
  for (const auto& c : cases) {
    const auto box = imdbBox(c.page, "http://h", "/Title?1", c.options, kPlainStep);
    ASSERT_TRUE(box) << c.name;
    std::string rows = c.rows;
    const std::string url = row(" | Url         : http://h/Title?1");
    // "URL" marks where the url row goes among the expected rows; without the marker it follows
    // the title and year rows.
    const auto marker = rows.find("URL");
    if (marker == std::string::npos) rows += url;
    else rows.replace(marker, 3, url);
    EXPECT_EQ(*box, kHead + rows + kFoot) << c.name;
    expectBoxShape(*box);
  }
  // A page without a title element gives no box at all.
  EXPECT_FALSE(imdbBox("<html>no title</html>", "http://h", "/Title?1", {}, kPlainStep));
}

// A page as large as a response may be: one plot word of 2 MiB and a cast list of thousands of rows.
// The box keeps what a real page holds and no more.
TEST(ImdbLookup, TheBoxIsBoundedWhateverThePageHolds) {
  // The plot is one word as long as a whole response.
  std::string page = "<html><title>Alien (1979)</title>\n<B>Plot Outline: </B>" + std::string(kImdbResponseLimit, 'x') +
                     "<BR><BR>\n";
  for (int cast = 0; cast < 5000; ++cast) {
    page += "<TR><TD VALIGN=\"TOP\"><A HREF=\"/Name?1\">Ann Lee</A> .... Nurse</TD></TR><!-- row_end -->\n";
  }
  const auto box = imdbBox(page, "http://h", "/Title?1", {.plotOutline = true, .cast = true}, kPlainStep);
  ASSERT_TRUE(box);
  expectBoxShape(*box);
  std::size_t plotRows = 0, castRows = 0;
  // Each hit skips to the end of its line, so every plot row counts once.
  for (std::size_t at = 0; (at = box->find("xxxxxxxxx", at)) != std::string::npos; at = box->find("\r\n", at)) ++plotRows;
  for (std::size_t at = 0; (at = box->find("Ann Lee", at)) != std::string::npos; ++at) ++castRows;
  // 1000 plot characters in rows of 49 make 21 rows.
  EXPECT_EQ(plotRows, (kImdbPlotLimit + 48) / 49);
  EXPECT_EQ(castRows, kImdbCastRowLimit);
  EXPECT_NE(box->find(kFoot), std::string::npos);
}

// The wrap takes each character once: a text as long as a whole response wraps into rows of 49.
TEST(ImdbLookup, AResponseLongWordWrapsIntoFullRows) {
  // A single word as long as a whole response; the test checks every x is kept.
  const std::size_t length = kImdbResponseLimit;
  const std::string rows = " | Plot Outline: " + wrapText(std::string(length, 'x') + " end", 50, 14, 0, false);
  expectBoxShape(rows);
  EXPECT_EQ(static_cast<std::size_t>(std::count(rows.begin(), rows.end(), 'x')), length);
  // The last row holds the length % 49 leftover x, then " end", then fill to 53.
  EXPECT_EQ(rows.substr(rows.size() - 72), " | " + std::string(14, ' ') + std::string(length % 49, 'x') + " end" +
                                               std::string(53 - length % 49 - 4, ' ') + " |");
}

// A run of SITE IMDB against a web server on loopback.
struct ImdbRun {
  testsite::TemporaryFolder folder{"imdb"};
  std::unique_ptr<SiteRun> run;

  explicit ImdbRun(const std::string& commandText) {
    folder.makeFolder("Output");
    RunContext context;
    context.userName = "alice";
    context.userLevel = "0";
    context.eventId = "7";
    context.commandText = commandText;
    // Splits on single blanks, so "IMDB  " gives two empty words, as a command line would.
    for (std::size_t start = 0;;) {
      const auto blank = commandText.find(' ', start);
      context.commandWords.push_back(commandText.substr(start, blank - start));
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    context.commandWord = "IMDB";
    context.outputDir = folder.path("Output/");
    SiteConfig config;
    config.imdbAllowed = true;
    config.imdbUserLevel = 2;
    // The command connects to this host, and the url rows show it.
    config.imdbHost = "127.0.0.1";
    run = std::make_unique<SiteRun>(context, config, Services{});
  }
  std::string reply() const { return folder.read("Output/site-IMDB.7"); }
};

// Serves the answers in turn, one connection each, and keeps every request it got.
struct WebServer {
  std::mutex mutex;
  std::vector<std::string> requests;
  std::unique_ptr<LoopbackServer> server;

  explicit WebServer(std::vector<std::string> answers) {
    const int count = static_cast<int>(answers.size());
    server = std::make_unique<LoopbackServer>(
        [this, answers](LoopbackConnection& client, int number) {
          // Reads the request up to its empty line before answering.
          const std::string request = client.readUntil("\r\n\r\n");
          {
            // requests is filled under mutex.
            std::lock_guard lock(mutex);
            requests.push_back(request);
          }
          client.send(answers[static_cast<std::size_t>(number)]);
        },
        count);
  }
  int port() const { return server->port(); }
  // Drops the server before the test reads requests.
  void finish() { server.reset(); }
};

// The request text the command should send for a path, with the loopback host.
std::string request(const std::string& path) { return imdbRequest(path, "127.0.0.1"); }

TEST(ImdbLookup, SearchThenTitlePageOverHttp) {
  const std::string search =
      "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<html><head><title>IMDb title search</title></head>"
      "<body><OL><LI><A HREF=\"/Title?0123456\">Night Train (1999)</A></LI></OL></body></html>";
  WebServer web({search, kTitlePage});
  // "-C" sets cast as "-c" does. The release name is cleaned before it is encoded into the search
  // path.
  ImdbRun imdb("IMDB -r Night.Train.1999.DVDRiP.XViD-GRP -C");
  siteImdbOnPort(*imdb.run, web.port());
  web.finish();
  ASSERT_EQ(web.requests.size(), 2u);
  EXPECT_EQ(web.requests[0], request("/Tsearch?title=Night%20Train%201999%20XViD%20GRP&sort=smart&tv=both"));
  EXPECT_EQ(web.requests[1], request("/Title?0123456"));
  EXPECT_EQ(imdb.reply(), kHead + row(" | Title       : Night Train ") + row(" | Year        : 1999") +
                              row(" | Url         : http://127.0.0.1/Title?0123456") +
                              row(" | Rating      : 7.5/10  ********") +
                              row(" | Casting     : Ann Lee .................. Nurse") +
                              row(" |               Maximilian Theodor von Hab Conductor") + kFoot);
}

TEST(ImdbLookup, RedirectNoMatchAndBrokenPages) {
  struct Case {
    const char* name;
    const char* command;
    std::vector<std::string> answers;
    std::vector<std::string> requests;
    std::string reply;
  };
  const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/Title?0000042\r\n\r\n";
  const std::string noMatch =
      "HTTP/1.1 200 OK\r\n\r\n<title>IMDb title search</title>Sorry there were no matches for the title";
  const std::string searchPath = "/Tsearch?title=Alien&sort=smart&tv=both";
  const std::vector<Case> cases = {
      {"redirect", "IMDB alien", {redirect, "HTTP/1.1 200 OK\r\n\r\n<TITLE>Alien</TITLE>"},
       {request("/Tsearch?title=alien&sort=smart&tv=both"), request("/Title?0000042")},
       kHead + row(" | Title       : Alien") + row(" | Url         : http://127.0.0.1/Title?0000042") + kFoot},
      {"no match: no second request", "IMDB Alien", {noMatch}, {request(searchPath)}, " No match for this title."},
      {"an unknown first page", "IMDB Alien", {"HTTP/1.1 200 OK\r\n\r\n<html>moved</html>"}, {request(searchPath)},
       " Cannot retrieve data from IMDb."},
      {"a title page without its title", "IMDB Alien", {redirect, "HTTP/1.1 200 OK\r\n\r\n<html>gone</html>"},
       {request(searchPath), request("/Title?0000042")}, " Cannot retrieve data from IMDb."},
      {"a server that closes having sent nothing", "IMDB Alien", {""}, {request(searchPath)},
       " Cannot connect to IMDb."},
  };
  for (const auto& c : cases) {
    WebServer web(c.answers);
    ImdbRun imdb(c.command);
    siteImdbOnPort(*imdb.run, web.port());
    web.finish();
    EXPECT_EQ(web.requests, c.requests) << c.name;
    EXPECT_EQ(imdb.reply(), c.reply) << c.name;
  }
}

TEST(ImdbLookup, UsageAndNoServer) {
  const std::string usage =
      "  Syntax:  SITE IMDB [options] <title>\r\n  options: -r     ratings\r\n           -g     genre\r\n"
      "           -t     tagline\r\n           -o     plot outline\r\n           -c     cast";
  // No title word, options only, or only blanks: each gives the usage reply before any connection
  // is tried.
  for (const char* command : {"IMDB", "IMDB -r -c", "IMDB  "}) {
    ImdbRun imdb(command);
    siteImdbOnPort(*imdb.run, testsite::unusedLoopbackPort());
    EXPECT_EQ(imdb.reply(), usage) << command;
  }
  ImdbRun imdb("IMDB Alien");
  siteImdbOnPort(*imdb.run, testsite::unusedLoopbackPort());
  // The connection fails, so the reply ends with CR LF.
  EXPECT_EQ(imdb.reply(), " Cannot connect to IMDb.\r\n");
}

}  // namespace
