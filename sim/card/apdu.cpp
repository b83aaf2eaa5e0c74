#include "sim/card/apdu.h"

namespace orva::sim {

Bytes Response::bytes() const {
  Bytes out(data);
  out.push_back(static_cast<std::uint8_t>(sw >> 8));
  out.push_back(static_cast<std::uint8_t>(sw & 0xFF));
  return out;
}

std::optional<Response> Response::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  Response r;
  r.data.assign(bytes.begin(), bytes.end() - 2);
  r.sw = static_cast<std::uint16_t>((bytes[bytes.size() - 2] << 8) | bytes[bytes.size() - 1]);
  return r;
}

std::optional<Command> parse_command(std::span<const std::uint8_t> apdu) {
  if (apdu.size() < 4) return std::nullopt;
  Command c{apdu[0], apdu[1], apdu[2], apdu[3], {}, std::nullopt};
  if (apdu.size() == 4) return c;
  if (apdu.size() == 5) {
    c.le = apdu[4];
    return c;
  }
  const std::size_t lc = apdu[4];
  if (lc == 0 || apdu.size() < 5 + lc || apdu.size() > 6 + lc) return std::nullopt;
  c.data.assign(apdu.begin() + 5, apdu.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
  if (apdu.size() == 6 + lc) c.le = apdu[5 + lc];
  return c;
}

}  // namespace orva::sim
