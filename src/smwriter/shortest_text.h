// Coordinates as the text formats write them: each value as the shortest
// text that reads back as the same value (at most 9 significant digits for
// a float, 17 for a double), so no two distinct vertices can come out as
// the same line.
#ifndef TRILACE_SHORTEST_TEXT_H
#define TRILACE_SHORTEST_TEXT_H

#include <charconv>
#include <cstddef>

// Room put_shortest_triple may take: three values of at most 24 characters
// (the longest shortest form of a double) and their two blanks.
constexpr std::size_t kShortestTripleRoom = 3 * 25;

// Writes x, y and z separated by blanks at `p`, which has at least
// kShortestTripleRoom bytes; returns the end. std::to_chars without a format
// gives the shortest round-trip text, in fixed or exponent notation,
// whichever is shorter.
template <typename T>
char* put_shortest_triple(char* p, T x, T y, T z) {
  char* const end = p + kShortestTripleRoom;
  p = std::to_chars(p, end, x).ptr;
  *p++ = ' ';
  p = std::to_chars(p, end, y).ptr;
  *p++ = ' ';
  return std::to_chars(p, end, z).ptr;
}

#endif
