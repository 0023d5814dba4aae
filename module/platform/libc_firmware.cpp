// The compiler may emit calls to these for large zeroing or copies even in a
// freestanding build; there is no C library in flash.
#include <stddef.h>

extern "C" {

void* memset(void* dst, int value, size_t count) {
  volatile unsigned char* d = static_cast<unsigned char*>(dst);
  while (count--) *d++ = static_cast<unsigned char>(value);
  return dst;
}

void* memcpy(void* dst, const void* src, size_t count) {
  volatile unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  while (count--) *d++ = *s++;
  return dst;
}
}
