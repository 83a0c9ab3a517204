#pragma once
// `synthesis.synthesize`, listed with the other functions of the submodule.
#include "formula/formula_binding.hpp"
#include "synthesis/synthesis_binding.hpp"

namespace tolvar::py {

inline constexpr Signature kSynthesize{
    arg<Shared<SystemModelClass>>("model"),   arg<Shared<FormulaClass>>("spec"),
    arg<Shared<BoundsClass>>("bounds", none), arg<Shared<SmoothConfigClass>>("smooth", none),
    arg<Backend>("backend", Backend::Auto),   arg<std::uint64_t>("max_iters", 0),
    arg<std::uint64_t>("population", 0),
};
Ref synthesis_synthesize(Args<kSynthesize>& a);

}  // namespace tolvar::py
