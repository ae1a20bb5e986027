#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

#include <fstream>
#include <string>
#include <vector>

#include "containers/matrix.h"
#include "support/signals.h"
#include "utils/fft.h"
#include "utils/frame_utils.h"
#include "utils/maths_kit.h"

using KORVA::UTILS::vsMul;
using KORVA::UTILS::vsSub;

namespace {
// Threads of this process.
#ifdef _WIN32
int threadCount() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}
#else
int threadCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}
#endif
}  // namespace

TEST(MathsKit, ElementWise) {
  const float a[] = {1.5f, -2.0f, 4.0f};
  const float b[] = {2.0f, 3.0f, -0.5f};
  float r[4] = {9.0f, 9.0f, 9.0f, 9.0f};
  vsMul(3, a, b, r);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{3.0f, -6.0f, -2.0f, 9.0f}));
  vsSub(3, a, b, r);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{-0.5f, -5.0f, 4.5f, 9.0f}));
}

// The library must start no thread: the pthread OpenBLAS starts one per core
// as soon as it is loaded, and FFTW could be built threaded.
TEST(MathsKit, StartsNoThread) {
  const int before = threadCount();
  EXPECT_EQ(before, 1) << "a thread was running before the test (is the pthread OpenBLAS loaded?)";

  KORVA::CONTAINERS::Matrix w;
  w.rows = 512;
  w.cols = 256;
  w.data = qeltest::randomValues(512 * 256);
  const std::vector<float> x = qeltest::randomValues(512, 2);
  const std::vector<float> bias(256, 0.5f);
  std::vector<float> out;
  for (int k = 0; k < 20; ++k) KORVA::UTILS::denseLayer(x, w, bias, out);
  for (uint32_t n : {480u, 512u, 1311u}) {
    auto fft = KORVA::UTILS::createFFT(n);
    std::vector<KORVA::UTILS::FFT::Complex> spectrum;
    std::vector<float> back;
    for (int k = 0; k < 5; ++k) {
      fft->forward(qeltest::testSignal(n), spectrum);
      fft->backward(spectrum, back);
    }
  }
  EXPECT_EQ(threadCount(), before);

#ifndef _WIN32
  // And the OpenBLAS in the process is the serial build (on Windows it is
  // linked in statically, built serial).
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool serial = false, other = false;
  while (std::getline(maps, line)) {
    if (line.find("libopenblas") == std::string::npos) continue;
    (line.find("/openblas-serial/") != std::string::npos ? serial : other) = true;
  }
  EXPECT_TRUE(serial);
  EXPECT_FALSE(other);
#endif
}
