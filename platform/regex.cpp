/*
 * Wraps the 8-bit PCRE2 library: the constructor compiles the pattern once into Compiled, keeping
 * an error text instead of throwing, and each later use raises that text as RegexError. execute
 * walks the subject match by match under a match and depth limit, and test and replace are built
 * on its results. testWithin does a single match under a smaller caller-given step limit and
 * reports running out as no answer. MatchBudget puts a wall-clock deadline over testWithin for
 * batches of patterns, reading its clock at construction and before each attempt.
 */
#include "platform/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Enough for every pattern of the system on texts of NFO size; far below what hangs a run.
constexpr std::uint32_t kMatchLimit = 1000000;
// The depth limit is set on every match context next to the step limit, capping backtracking depth
// separately from the step count.
constexpr std::uint32_t kDepthLimit = 100000;

}  // namespace

// Owns the compiled code; code stays null when compiling failed, and error then holds the message
// execute and testWithin throw.
struct Regex::Compiled {
  pcre2_code* code = nullptr;
  std::string error;
  ~Compiled() { pcre2_code_free(code); }
};

// A bad pattern does not throw here: the failure surfaces on first use.
Regex::Regex(std::string_view pattern, bool ignoreCase, bool global) : compiled_(std::make_unique<Compiled>()), global_(global) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // "$" is the very end of the text, as in the scripts' engine, not also the place before a final LF.
  std::uint32_t options = PCRE2_DOLLAR_ENDONLY | (ignoreCase ? PCRE2_CASELESS : 0);
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &errorCode,
                                  &errorOffset, nullptr);
  if (!compiled_->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(errorCode, message, sizeof message);
    // The offset is the byte position in the pattern where compiling stopped.
    compiled_->error = "bad pattern at " + std::to_string(errorOffset) + ": " + reinterpret_cast<char*>(message);
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::vector<RegexMatch> Regex::execute(std::string_view subject) const {
  // A moved-from Regex has no Compiled at all and throws "no pattern".
  if (!compiled_ || !compiled_->code) throw RegexError(compiled_ ? compiled_->error : "no pattern");
  // A default string_view has a null data pointer; an empty view over a literal gives pcre2_match
  // a real address with length 0.
  if (subject.data() == nullptr) subject = std::string_view("", 0);
  // Sized from the pattern so the ovector has a pair for every capture group.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_depth_limit(context, kDepthLimit);
  std::vector<RegexMatch> matches;
  PCRE2_SIZE offset = 0;
  std::string failure;
  // Using <= lets a last try start at the very end, where an empty match can still be found, e.g.
  // a* on "baaa" matching empty at 4.
  while (offset <= subject.size()) {
    int count = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                            data, context);
    if (count == PCRE2_ERROR_NOMATCH) break;
    // Any other negative result, including a hit match or depth limit, is kept and thrown only
    // after the match data and context are freed below.
    if (count < 0) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(count, message, sizeof message);
      failure = reinterpret_cast<char*>(message);
      break;
    }
    PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
    RegexMatch match;
    match.position = vector[0];
    match.text = std::string(subject.substr(vector[0], vector[1] - vector[0]));
    std::uint32_t groups = 0;
    pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    for (std::uint32_t group = 1; group <= groups; ++group) {
      // count is one past the highest group that was set, so groups at or above it took no part; a
      // group below it may still be PCRE2_UNSET. Both give an empty string, just like a group that
      // matched nothing.
      bool took = static_cast<int>(group) < count && vector[2 * group] != PCRE2_UNSET;
      match.subMatches.push_back(took ? std::string(subject.substr(vector[2 * group], vector[2 * group + 1] - vector[2 * group]))
                                      : std::string());
    }
    matches.push_back(std::move(match));
    if (!global_) break;
    // An empty match moves one character on, as the scripts' engine does.
    offset = vector[1] > vector[0] ? vector[1] : vector[1] + 1;
  }
  pcre2_match_context_free(context);
  pcre2_match_data_free(data);
  if (!failure.empty()) throw RegexError(failure);
  return matches;
}

bool Regex::test(std::string_view subject) const {
  return !execute(subject).empty();
}

// Only whether a match exists matters, so the match data holds one pair and no loop runs; the
// caller's limit is capped at kMatchLimit, so it can only lower it.
std::optional<bool> Regex::testWithin(std::string_view subject, std::uint32_t stepLimit) const {
  if (!compiled_ || !compiled_->code) throw RegexError(compiled_ ? compiled_->error : "no pattern");
  if (subject.data() == nullptr) subject = std::string_view("", 0);
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, std::min(stepLimit, kMatchLimit));
  pcre2_set_depth_limit(context, kDepthLimit);
  int count = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data,
                          context);
  pcre2_match_context_free(context);
  pcre2_match_data_free(data);
  if (count == PCRE2_ERROR_NOMATCH) return false;
  if (count < 0) return std::nullopt;  // out of steps (or of depth): not known
  return true;
}

// deadline_ reads clock_ in its initializer, so clock_ must stay declared before deadline_ in the
// class.
MatchBudget::MatchBudget(std::uint32_t stepsPerTest, std::chrono::milliseconds total, Clock clock)
    : stepsPerTest_(stepsPerTest), clock_(std::move(clock)), deadline_(clock_() + total) {}

// Using >= makes a zero total spent from the start.
bool MatchBudget::spent() const { return clock_() >= deadline_; }

// The deadline is checked only before a test starts; a running test is bounded by its step limit
// alone and may end after the deadline. The pattern is compiled anew on each call, and since the
// constructor never throws, a bad pattern reaches the catch through testWithin.
MatchBudget::Outcome MatchBudget::attempt(std::string_view pattern, bool ignoreCase, std::string_view subject) {
  if (spent()) return Outcome::kTimeSpent;
  try {
    std::optional<bool> matched = Regex(pattern, ignoreCase, false).testWithin(subject, stepsPerTest_);
    if (!matched) return Outcome::kOutOfSteps;
    return *matched ? Outcome::kMatch : Outcome::kNoMatch;
  } catch (const RegexError&) {
    return Outcome::kBadPattern;
  }
}

// Copies the subject between matches and substitutes each match; errors from execute propagate.
// E.g. (a) on "a" with "$$1=$1 [$&] $9 $" gives "$1=a [a] $9 $": a reference to a missing group
// and a trailing $ stay literal.
std::string Regex::replace(std::string_view subject, std::string_view replacement) const {
  std::string result;
  std::size_t copied = 0;
  for (const auto& match : execute(subject)) {
    result.append(subject.substr(copied, match.position - copied));
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      if (c == '$' && i + 1 < replacement.size()) {
        char next = replacement[i + 1];
        if (next == '$') {
          result += '$';
          ++i;
          continue;
        }
        // Only one digit is read, so "$10" is group 1 followed by "0"; "$0" is not a reference and
        // stays as typed.
        if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < match.subMatches.size()) {
          result += match.subMatches[static_cast<std::size_t>(next - '1')];
          ++i;
          continue;
        }
        if (next == '&') {
          result += match.text;
          ++i;
          continue;
        }
      }
      result += c;
    }
    copied = match.position + match.text.size();
  }
  result.append(subject.substr(copied));
  return result;
}

}  // namespace platform
