#pragma once
// The tool-call guard's first inspector: it stops the model from calling one tool with the same
// arguments over and over within a turn. The first and second identical call are allowed; the
// third and every later one are denied with a reason that tells the model what to do instead.
// Calls are identical when the tool name and the arguments text are equal byte for byte (other
// spacing or key order counts as different). Stateless; safe from any thread.

#include "guard/inspector.hpp"

namespace vellumora::guard {

class RepetitionInspector final : public Inspector {
  public:
    [[nodiscard]] std::string_view name() const override { return "repetition"; }
    [[nodiscard]] GuardVerdict inspect(const GuardedCall& call) const override;
};

}  // namespace vellumora::guard
