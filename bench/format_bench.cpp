// The format engine against glibc's swprintf (wchar_t is 32 bits here, as
// QMChar) on the same directives and values, into buffers of 256 units; %d
// also against snprintf into bytes.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "qmioe/format.h"

namespace {

// Counts units, not bytes: it is passed as the capacity to both formatters.
constexpr int32_t kRoom = 256;
// Both the number of values and the calls per round, so that a round formats each value once. As a
// power of two it also divides the range of the uint32_t call counters, so a counter that wraps
// goes on with value 0 in step.
constexpr uint32_t kValues = 4096;

std::u32string qm(const char* text) {
  std::u32string out;
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

QMChar ours[kRoom];
wchar_t theirs[kRoom];
// Each result is stored here; the compiler may not drop writes to a volatile, so the results stay
// in use.
volatile int32_t sink;

std::vector<int32_t> randomInts() {
  std::mt19937 random(1);
  std::vector<int32_t> values(kValues);
  // The shift of 0 to 30 bits varies the number of digits: without it nearly all values would have
  // nine or ten. A shift of 30 leaves only -2 to 1.
  for (int32_t& v : values) v = static_cast<int32_t>(random()) >> (random() % 31);
  return values;
}

// Random bit patterns of every finite double, and doubles of everyday size
// (magnitudes 1e-5 to 1e15), both signs.
std::vector<double> randomDoubles(bool everyday) {
  std::mt19937_64 random(2);
  std::vector<double> values;
  while (values.size() < kValues) {
    double v;
    if (everyday) {
      // The exponent is drawn evenly, not the value, so each power of ten is equally likely;
      // drawing the value itself would put nearly all of them close to 1e15.
      v = std::pow(10.0, std::uniform_real_distribution<double>(-5, 15)(random)) * (random() % 2 ? 1 : -1);
    } else {
      const uint64_t bits = random();
      std::memcpy(&v, &bits, sizeof v);
      // Infinities and NaNs are drawn again, which is why the loop runs until the vector is full
      // and not a fixed number of times.
      if (!std::isfinite(v)) continue;
    }
    values.push_back(v);
  }
  return values;
}

// One directive of ours against a peer given each value in the same order.
template <typename Value, typename Peer>
void compareWith(qmbench::Runner& runner, const std::string& what, const char* format,
                 const std::vector<Value>& values, const Peer& peer) {
  const std::u32string f = qm(format);
  uint32_t i = 0, j = 0;
  runner.compare(
      what, kValues,
      [&] {
        int32_t length = 0;
        qmzFormatBuff(nullptr, reinterpret_cast<const QMChar*>(f.data()), static_cast<int32_t>(f.size()), ours, kRoom,
                      &length, values[i++ % kValues]);
        sink = length;
      },
      [&] { peer(values[j++ % kValues]); });
}

template <typename Value>
void compareOne(qmbench::Runner& runner, const std::string& what, const char* format, const wchar_t* wideFormat,
                const std::vector<Value>& values) {
  compareWith(runner, what, format, values, [&](Value v) { sink = std::swprintf(theirs, kRoom, wideFormat, v); });
}

}  // namespace

QMBENCH_CASE(format) {
  const std::vector<int32_t> ints = randomInts();
  compareOne(runner, "%d of random ints vs swprintf", "%d", L"%d", ints);
  // The same into bytes: what a program that wants no wide text would call.
  static char bytes[kRoom];
  compareWith(runner, "%d of random ints vs snprintf", "%d", ints,
              [&](int32_t v) { sink = std::snprintf(bytes, kRoom, "%d", v); });

  const std::u32string word = U"qmioe";
  const std::u32string mixed = qm("%0.10f:%04d:%+g:%s:%p:%c:%%");
  const std::vector<double> everyday = randomDoubles(true);
  uint32_t i = 0, j = 0;
  runner.compare(
      "%0.10f:%04d:%+g:%s:%p:%c:%%", kValues,
      [&] {
        const uint32_t k = i++ % kValues;
        int32_t length = 0;
        qmzFormatBuff(nullptr, reinterpret_cast<const QMChar*>(mixed.data()), static_cast<int32_t>(mixed.size()), ours,
                      kRoom, &length, everyday[k], ints[k], everyday[(k + 1) % kValues],
                      reinterpret_cast<const QMChar*>(word.data()), &ours[k % 7], 'x');
        sink = length;
      },
      [&] {
        const uint32_t k = j++ % kValues;
        sink = std::swprintf(theirs, kRoom, L"%0.10f:%04d:%+g:%ls:%p:%lc:%%", everyday[k], ints[k],
                             everyday[(k + 1) % kValues], L"qmioe", &ours[k % 7], L'x');
      });

  for (bool daily : {false, true}) {
    const std::vector<double> values = randomDoubles(daily);
    const std::string kind = daily ? " of everyday doubles" : " of random doubles";
    compareOne(runner, "%.6e" + kind, "%.6e", L"%.6e", values);
    compareOne(runner, "%.17g" + kind, "%.17g", L"%.17g", values);
    compareOne(runner, "%.6f" + kind, "%.6f", L"%.6f", values);
    compareOne(runner, "%g" + kind, "%g", L"%g", values);
  }
  runner.note("4096 values per round; random doubles: every finite bit pattern; everyday: |x| from 1e-5 to 1e15");
}
