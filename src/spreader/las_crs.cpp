/*
 * Reads a LAS file's coordinate-system records into a LasCrs. take_record first checks the user ID
 * and record number. A WKT record is scanned with a small bracket parser (skip_quoted, matching,
 * elements), and epsg_of_wkt takes the EPSG authorities from it. A GeoTIFF keys record is walked
 * key by key for its projected, geographic and vertical codes. A WKT record that yields any code
 * replaces both fields, while the keys record only fills fields still 0, so the WKT wins in
 * whichever order the two records arrive.
 */
#include "las_crs.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "byteorder.h"

namespace {

constexpr uint16_t kGeoKeysRecord = 34735;
constexpr uint16_t kWktRecord = 2112;
constexpr uint16_t kProjectedKey = 3072;
constexpr uint16_t kGeographicKey = 2048;
constexpr uint16_t kVerticalKey = 4096;
constexpr int kUserDefined = 32767;

// Keeps codes from 1 up to, but not including, the user-defined 32767. For example, 32633 stays
// 32633, while 0, 32767 and 40000 all become 0.
int usable_code(unsigned value) {
  return value >= 1 && value < kUserDefined ? static_cast<int>(value) : 0;
}

// A bracketed element of WKT: KEYWORD[...] or KEYWORD(...).
struct Element {
  // As written in the text; every comparison with a known keyword ignores case.
  std::string keyword;
  const char* open;   // at the opening bracket
  const char* close;  // at the matching closing bracket
};

// `p` is at an opening quote. Returns the closing quote, or `end` when the string is never closed.
// In "a""b", the doubled quote is stepped over, so the scan stops only at the quote after b.
const char* skip_quoted(const char* p, const char* end) {
  // A doubled quote inside a string stands for one quote.
  for (p++; p < end; p++) {
    if (*p == '"') {
      if (p + 1 < end && p[1] == '"') {
        p++;
      } else {
        return p;
      }
    }
  }
  return end;
}

// The bracket closing the one at `open`, or null when the text ends first.
const char* matching(const char* open, const char* end) {
  // Square and round brackets count toward the same depth. Text inside quotes is skipped, so a
  // bracket inside a name does not shift the depth.
  int depth = 0;
  for (const char* p = open; p < end; p++) {
    if (*p == '"') {
      p = skip_quoted(p, end);
      // An unclosed string leaves the bracket without a match.
      if (p == end) return nullptr;
    } else if (*p == '[' || *p == '(') {
      depth++;
    } else if ((*p == ']' || *p == ')') && --depth == 0) {
      return p;
    }
  }
  return nullptr;
}

// The elements directly inside [begin, end).
std::vector<Element> elements(const char* begin, const char* end) {
  std::vector<Element> found;
  // Only a word followed by an opening bracket becomes an element. Quoted text and other
  // characters are passed over.
  for (const char* p = begin; p < end; p++) {
    if (*p == '"') {
      p = skip_quoted(p, end);
      continue;
    }
    if (!isalpha(static_cast<unsigned char>(*p))) continue;
    const char* word = p;
    while (p < end && (isalnum(static_cast<unsigned char>(*p)) || *p == '_')) p++;
    const std::string keyword(word, p);
    while (p < end && isspace(static_cast<unsigned char>(*p))) p++;
    if (p == end || (*p != '[' && *p != '(')) {
      // The word ended on a character that the loop's p++ would otherwise skip, such as the quote
      // that opens the next string; stepping back lets that character be looked at.
      p--;
      continue;
    }
    const char* close = matching(p, end);
    // An unmatched bracket ends the scan, and the elements found before it are kept.
    if (close == nullptr) break;
    found.push_back({keyword, p, close});
    // Jumping to the closing bracket keeps nested elements out of the list. The loop's p++ then
    // steps past the bracket.
    p = close;
  }
  return found;
}

// `names` is a null-terminated list, and the comparison ignores case.
bool is_keyword(const std::string& keyword, const char* const* names) {
  for (; *names; names++) {
    if (strcasecmp(keyword.c_str(), *names) == 0) return true;
  }
  return false;
}

// AUTHORITY["EPSG","32633"] or ID["EPSG",32633]: the code, 0 for another
// authority or no number.
int authority_code(const Element& authority) {
  const char* p = authority.open + 1;
  while (p < authority.close && isspace(static_cast<unsigned char>(*p))) p++;
  // The authority must be the quoted word EPSG, in any case.
  if (authority.close - p < 6 || strncasecmp(p, "\"EPSG\"", 6) != 0) return 0;
  p += 6;
  // Blanks, the comma and quotes are skipped, so a quoted "32633" and a bare 32633 both reach the
  // digits.
  while (p < authority.close && (isspace(static_cast<unsigned char>(*p)) || *p == ',' || *p == '"')) {
    p++;
  }
  unsigned value = 0;
  bool digits = false;
  for (; p < authority.close && isdigit(static_cast<unsigned char>(*p)); p++) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // The cap stops the value from overflowing; usable_code would reject such a value anyway.
    if (value > 1000000) return 0;
    digits = true;
  }
  return digits ? usable_code(value) : 0;
}

// The EPSG code of an element: its own authority, among its direct children.
int code_of(const Element& element) {
  // Only the first AUTHORITY or ID among the direct children counts. Authorities nested deeper,
  // such as a datum's own, are never reached, because elements lists only one level.
  static const char* const kAuthorities[] = {"AUTHORITY", "ID", nullptr};
  for (const Element& child : elements(element.open + 1, element.close)) {
    if (is_keyword(child.keyword, kAuthorities)) return authority_code(child);
  }
  return 0;
}

const char* const kCompound[] = {"COMPD_CS", "COMPOUNDCRS", nullptr};
const char* const kVertical[] = {"VERT_CS", "VERTCRS", "VERTICALCRS", nullptr};
const char* const kSystems[] = {"PROJCS",  "GEOGCS",  "GEOCCS",        "VERT_CS",     "PROJCRS",
                                "GEOGCRS", "GEODCRS", "GEOGRAPHICCRS", "GEODETICCRS", "VERTCRS",
                                "VERTICALCRS", "PROJECTEDCRS", nullptr};

}  // namespace

// Only the first top-level element is read. For example, COMPD_CS[..., PROJCS[...
// AUTHORITY["EPSG","32633"]], VERT_CS[... AUTHORITY["EPSG","5703"]]] gives horizontal 32633 and
// vertical 5703.
void epsg_of_wkt(const std::string& wkt, int& horizontal, int& vertical) {
  horizontal = vertical = 0;
  const char* begin = wkt.data();
  const std::vector<Element> roots = elements(begin, begin + wkt.size());
  if (roots.empty()) return;
  const Element& root = roots.front();
  if (is_keyword(root.keyword, kCompound)) {
    for (const Element& part : elements(root.open + 1, root.close)) {
      if (!is_keyword(part.keyword, kSystems)) continue;
      // A vertical keyword sends the code to `vertical`, and any other system sends it to
      // `horizontal`. A part that gives 0 leaves room for a later part of the same kind.
      int& code = is_keyword(part.keyword, kVertical) ? vertical : horizontal;
      if (code == 0) code = code_of(part);
    }
  } else if (is_keyword(root.keyword, kVertical)) {
    vertical = code_of(root);
  } else {
    horizontal = code_of(root);
  }
}

bool LasCrs::is_crs_record(const char* user_id, uint16_t record_id) {
  // Sixteen bytes are compared, so the 15-letter ID must be followed by its terminator.
  return strncmp(user_id, "LASF_Projection", 16) == 0 &&
         (record_id == kGeoKeysRecord || record_id == kWktRecord);
}

void LasCrs::take_record(const char* user_id, uint16_t record_id, const unsigned char* data,
                         size_t size) {
  if (!is_crs_record(user_id, record_id)) return;
  declared = true;
  if (record_id == kWktRecord) {
    // An empty record has no bytes to look at (and may have no address).
    const char* text = reinterpret_cast<const char*>(data);
    // strnlen stops the text at the first zero byte or at the record's end, whichever comes first,
    // so a padded or unterminated record both work.
    wkt = size == 0 ? std::string() : std::string(text, strnlen(text, size));
    int h = 0, v = 0;
    epsg_of_wkt(wkt, h, v);
    // The WKT speaks for the whole system where both records are present.
    if (h != 0 || v != 0) {
      horizontal_epsg = h;
      vertical_epsg = v;
    }
    return;
  }
  // The key directory has an 8-byte header whose key count sits at offset 6. Each 8-byte key holds
  // its ID at 0, its location at 2 (0 means the value is inline) and its value at 6.
  if (size < 8) return;
  const size_t keys = get_le16(data + 6);
  int projected = 0, geographic = 0;
  // The loop also stops at the record's end, so a count larger than the data allows is cut short.
  // For example, with size 24 and a count of 5, only two keys are read.
  for (size_t k = 0; k < keys && 8 + 8 * k + 8 <= size; k++) {
    const unsigned char* key = data + 8 + 8 * k;
    if (get_le16(key + 2) != 0) continue;  // the value lies in another record
    const unsigned value = get_le16(key + 6);
    switch (get_le16(key)) {
      case kProjectedKey: projected = usable_code(value); break;
      case kGeographicKey: geographic = usable_code(value); break;
      case kVerticalKey: if (vertical_epsg == 0) vertical_epsg = usable_code(value); break;
      default: break;
    }
  }
  // A projected code is preferred over a geographic one. It fills the field only when the field is
  // still 0, so a code from an earlier WKT record stays.
  if (horizontal_epsg == 0) horizontal_epsg = projected != 0 ? projected : geographic;
}
