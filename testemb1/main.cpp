// testemb1: the console demonstration program. A placeholder until the browse demo lands, so that
// scripts/demo already runs from end to end.
#include <cstdio>

int main() {
  std::puts("testemb1: the browse demo is not built yet.");
  return 0;
}
