// Stands in for a running veltrano (or a look-alike) in Quellor's test: waits until a
// signal ends it, whatever its arguments.
#include <unistd.h>

int main() {
  for (;;) {
    pause();
  }
}
