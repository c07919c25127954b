#include <cstdio>

int main() {
  fprintf(stderr, "trilace usage error. contact 'trilace-dev@users.invalid'\n");
  return 0;
}
