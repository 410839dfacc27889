// Test and benchmark helpers for the dispatch level.
#pragma once

#include <vector>

#include "base/cpu.h"

namespace ostrel {

// Forces a dispatch level for the life of the object and restores the one in
// use before (which may itself come from OSTREL_CPU).
class cpu_scope {
  public:
    explicit cpu_scope(cpu_isa want) : previous_(cpu_level()), level_(cpu_force_level(want)) {}
    ~cpu_scope() { cpu_force_level(previous_); }
    cpu_scope(const cpu_scope&) = delete;
    cpu_scope& operator=(const cpu_scope&) = delete;
    // The level actually in use (lower than asked where the processor lacks it).
    cpu_isa level() const { return level_; }

  private:
    cpu_isa previous_;
    cpu_isa level_;
};

// Every level this processor can run, scalar first.
inline std::vector<cpu_isa> cpu_levels_available() {
    std::vector<cpu_isa> out;
    for (unsigned i = 0; i <= unsigned(cpu_detected_level()); ++i) out.push_back(cpu_isa(i));
    return out;
}

}  // namespace ostrel
