#pragma once
// Compiling a formula into the stream nodes of a monitor.
#include <memory>
#include <string>
#include <vector>

#include "formula/formula.hpp"
#include "semantics/stream/monitorability.hpp"
#include "semantics/stream/stream_network.hpp"
#include "util/result.hpp"

namespace tolvar {

// Each maximal subformula without temporal operators becomes one atomic node; every temporal
// operator, negation and junction above them becomes a node of its own. Operands compile left
// before right and the first error is returned. A probabilistic operator is refused: only the
// probabilistic monitor, built around a P at the root, can follow one. The nodes keep the
// formula alive: a failing division prints its terms from it.
Result<std::unique_ptr<StreamNetwork>> compile_stream_node(const Formula& formula,
                                                           const std::vector<std::string>& symbols);

// Refuses a formula whose shared subformulas would compile to more copies than memory holds,
// their buffers sized as asked, before anything walks it once per use.
Status check_stream_copies(const StreamAnalysis& analysis, const FormulaNode& formula,
                           BufferSizing sizing = BufferSizing::ByWindow);

// Everything a streaming monitor refuses before compiling: check_monitorable, then
// check_stream_copies.
Status check_streamable(const StreamAnalysis& analysis, const FormulaNode& formula,
                        BufferSizing sizing = BufferSizing::ByWindow);

// compile_stream_node for a formula already analysed and checked, its window buffers sized as
// asked.
Result<std::unique_ptr<StreamNetwork>> compile_analysed(
    const Formula& formula, const std::vector<std::string>& symbols, const StreamAnalysis& analysis,
    BufferSizing sizing = BufferSizing::ByWindow);

}  // namespace tolvar
