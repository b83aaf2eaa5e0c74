// A library that loads but lacks the decoder's entry GetBmp.
extern "C" __attribute__((visibility("default"))) int GetBitmap(char*, int) { return 1; }
