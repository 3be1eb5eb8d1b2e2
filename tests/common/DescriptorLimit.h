#pragma once
// A lower limit of open files for this process, for tests of servers that
// run out of descriptors.

#include <QDir>

#include <sys/resource.h>

// While it lives, this process may open only Spare descriptors more than it
// has open now.
class TDescriptorLimit {
public:
  explicit TDescriptorLimit(int Spare) {
    if (::getrlimit(RLIMIT_NOFILE, &FOld) != 0)
      return;
    const auto Open =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    rlimit Lower = FOld;
    Lower.rlim_cur = static_cast<rlim_t>(Open + Spare);
    FActive = Open > 0 && ::setrlimit(RLIMIT_NOFILE, &Lower) == 0;
  }
  ~TDescriptorLimit() {
    if (FActive)
      ::setrlimit(RLIMIT_NOFILE, &FOld);
  }
  TDescriptorLimit(const TDescriptorLimit &) = delete;
  TDescriptorLimit &operator=(const TDescriptorLimit &) = delete;
  bool Active() const { return FActive; }

private:
  rlimit FOld{};
  bool FActive = false;
};


// The sanitizers' own checks open descriptors (a pipe to probe memory, say)
// and report false findings when a test has taken them all away: such tests
// run in the plain build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif
