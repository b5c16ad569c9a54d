#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RegexMatch {
  std::size_t position = 0;  // byte offset in the subject
  std::string text;
  std::vector<std::string> subMatches;  // empty text for a group that took no part
};

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A regular expression with the pattern, case and global flags of the scripts' expression object.
// Patterns come from settings and users, so every match runs under a match limit: a pattern that
// would backtrack without end fails with RegexError instead of hanging the run.
class Regex {
 public:
  Regex(std::string_view pattern, bool ignoreCase, bool global);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // All matches (only the first unless global). Throws RegexError for a bad pattern or a hit limit.
  std::vector<RegexMatch> execute(std::string_view subject) const;
  bool test(std::string_view subject) const;
  // Whether the pattern matches anywhere in the subject within `stepLimit` steps of the engine (far
  // below the usual limit); nothing when the steps ran out. Throws RegexError for a bad pattern.
  std::optional<bool> testWithin(std::string_view subject, std::uint32_t stepLimit) const;
  // Replaces the matches (only the first unless global); "$1".."$9" stand for groups, "$$" for "$".
  std::string replace(std::string_view subject, std::string_view replacement) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
  bool global_;
};

// One budget for testing many patterns that users wrote: each test may take at most `stepsPerTest`
// steps of the engine, and no test starts once `total` has passed since the budget was made. So the
// whole batch ends in about `total`, however many patterns there are and however they backtrack.
class MatchBudget {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  MatchBudget(std::uint32_t stepsPerTest, std::chrono::milliseconds total, Clock clock = std::chrono::steady_clock::now);

  enum class Outcome { kMatch, kNoMatch, kOutOfSteps, kBadPattern, kTimeSpent };
  // How the pattern, compiled now, fares against the subject; kTimeSpent (nothing compiled) once the
  // time is spent.
  Outcome attempt(std::string_view pattern, bool ignoreCase, std::string_view subject);
  bool spent() const;

 private:
  std::uint32_t stepsPerTest_;
  Clock clock_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace platform
