#pragma once
// A code added without its entry in the table, and codes that have one.
inline constexpr int kNewOperationPortFailed = -102;
inline constexpr int kNewOperationRefused = -777;

inline int new_operation(int port) {
  if (port < 0) return -101;
  int result = 0;
  if (port > 16) result = -778;
  return result;
}
