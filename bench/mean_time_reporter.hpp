#pragma once
// Console output as usual, plus each benchmark's mean real time per
// iteration, so a benchmark can print ratios between its cases in one run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MeanTimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // by benchmark name

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      seconds[run.benchmark_name()] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
};
