// Texts are UTF-8; the pattern works on characters, so "?" takes one letter however it is
// encoded, and letter case is folded for the Latin letters of the first 256 code points.
#include "quarrane/browser/Find.h"

namespace quarrane::browser {

namespace {

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0)
      extra = 0; // a stray continuation byte stands for itself
    // The mask 0x3F >> extra keeps the lead byte's payload, and the loop adds six bits per
    // continuation byte: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    size_t j = i + 1;
    for (int k = 0; k < extra && j < s.size(); ++k, ++j) {
      unsigned char d = static_cast<unsigned char>(s[j]);
      if ((d & 0xC0) != 0x80)
        break;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (j - i != static_cast<size_t>(extra) + 1) { // broken sequence: the byte alone
      cp = c;
      j = i + 1;
    }
    out.push_back(cp);
    i = j;
  }
  return out;
}

char32_t fold(char32_t c) {
  if (c >= U'A' && c <= U'Z')
    return c + 32;
  // 0xC0 to 0xDE lie 32 below their small letters, as 0xC9 and 0xE9; 0xD7 is the multiplication
  // sign, which has no case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return c + 32;
  return c;
}

// The "[...]" at p: whether c is in it; end is set past the "]". False with end = p when the list
// is not closed.
bool inList(const std::u32string& pat, size_t p, char32_t c, size_t& end, bool& closed) {
  size_t i = p + 1;
  bool negate = i < pat.size() && pat[i] == U'!';
  if (negate)
    ++i;
  // The search starts after the "!", so the first "]" closes the list and cannot be a member: "[]"
  // matches no character and "[!]" matches any.
  size_t close = pat.find(U']', i);
  if (close == std::u32string::npos) {
    closed = false;
    end = p;
    return false;
  }
  closed = true;
  end = close + 1;
  bool found = false;
  for (size_t k = i; k < close; ++k) {
    // A range needs a character on both sides of the "-" before the "]", so in "[a-]" the "-" is a
    // plain member.
    if (k + 2 < close && pat[k + 1] == U'-') {
      if (fold(c) >= fold(pat[k]) && fold(c) <= fold(pat[k + 2]))
        found = true;
      k += 2;
    } else if (fold(pat[k]) == fold(c)) {
      found = true;
    }
  }
  return found != negate;
}

bool match(const std::u32string& t, size_t ti, const std::u32string& p, size_t pi) {
  // Iterative with one backtrack point per star, the usual wildcard walk.
  size_t starP = std::u32string::npos, starT = 0;
  while (ti < t.size()) {
    bool step = false;
    size_t nextP = pi + 1;
    if (pi < p.size()) {
      char32_t pc = p[pi];
      if (pc == U'*') {
        // The star first takes an empty run. Keeping the latest star is enough: once the part
        // before it has matched, lengthening an earlier star gains nothing.
        starP = pi++;
        starT = ti;
        continue;
      }
      if (pc == U'?') {
        step = true;
      } else if (pc == U'#') {
        step = t[ti] >= U'0' && t[ti] <= U'9';
      } else if (pc == U'[') {
        size_t end;
        bool closed;
        bool in = inList(p, pi, t[ti], end, closed);
        if (closed) {
          step = in;
          nextP = end;
        } else {
          step = t[ti] == U'[';
        }
      } else {
        step = fold(pc) == fold(t[ti]);
      }
    }
    if (step) {
      ++ti;
      pi = nextP;
    } else if (starP != std::u32string::npos) {
      // On a mismatch, or with text left after the pattern's end, the star takes one more
      // character. For "*ab" on "aab", "b" fails at the second "a", starT goes from 0 to 1 and the
      // retry matches.
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*')
    ++pi;
  return pi == p.size();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  std::u32string x = decode(a), y = decode(b);
  if (x.size() != y.size())
    return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (fold(x[i]) != fold(y[i]))
      return false;
  return true;
}

} // namespace

bool FindMatches(std::string_view text, std::string_view pattern) {
  return match(decode(text), 0, decode(pattern), 0);
}

void AddFindHistory(std::vector<std::string>& history, std::string& text) {
  for (const std::string& entry : history)
    if (equalsIgnoringCase(entry, text)) {
      text = entry;
      return;
    }
  history.insert(history.begin(), text);
}

FindResult FindSearch::run(FindTarget& target, int col, const std::string& pattern, bool down) {
  const int64_t n = target.rows();
  const int64_t step = down ? 1 : -1;
  int64_t last = down ? n - 1 : 1;
  const int64_t wrapRow = down ? 1 : n - 1;
  int64_t start = target.currentRow() + step;
  target.status("", "");
  bool wrapped = false;
  for (;;) {
    for (int64_t i = start; down ? i <= last : i >= last; i += step) {
      if (!target.pump())
        return {FindOutcome::Cancelled, 0};
      // The start can lie on the header or past the last row when the current row is at an edge,
      // so such rows are passed over here.
      if (i >= 1 && i < n && FindMatches(target.cell(i, col), pattern)) {
        target.status("Done", "Found");
        fresh = false;
        return {FindOutcome::Found, i};
      }
      if (i % 1000 == 0) {
        int64_t p = down ? 100 * i / n : 100 * (n - i) / n;
        target.status("Finding...", std::to_string(p) + "%");
      }
    }
    // After a hit, reaching the end stops with Searched instead of wrapping; setting fresh lets
    // the next run wrap.
    if (!fresh) {
      target.status("", "");
      fresh = true;
      return {FindOutcome::Searched, 0};
    }
    // A first pass that began at the wrap row has covered the data rows already, so a second one
    // would find nothing new.
    const bool beganAtWrap = down ? start <= 1 : start >= n - 1;
    if (!wrapped && !beganAtWrap) {
      wrapped = true;
      // The second pass ends at the first one's start. With 10 rows and current row 4, searching
      // down reads 5 to 9, then 1 to 5, which includes the current row.
      last = start;
      start = wrapRow;
      continue;
    }
    target.status("Done", "Not Found");
    return {FindOutcome::NotFound, 0};
  }
}

} // namespace quarrane::browser
