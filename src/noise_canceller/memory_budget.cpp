/*
 * Sums byte counts for a cleaner's buffers, saturating instead of wrapping, and throws when the
 * total passes the session limit.
 */
#include "noise_canceller/memory_budget.h"

#include <limits>
#include <string>

#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

namespace {

constexpr uint64_t saturated = std::numeric_limits<uint64_t>::max();

}  // namespace

void MemoryBudget::add(std::initializer_list<uint64_t> factors) {
  uint64_t product = 1;
  for (uint64_t f : factors) {
    // A zero factor is an empty buffer that adds nothing; returning here also keeps the division
    // below from dividing by zero.
    if (f == 0) return;
    // With a product of 2^40 and f of 2^30, 2^40 exceeds max / 2^30 (about 2^34), so the product
    // sticks at the maximum.
    product = product > saturated / f ? saturated : product * f;
  }
  total = total > saturated - product ? saturated : total + product;
}

void MemoryBudget::check() const {
  if (total <= sessionBufferLimit) return;
  KORVA_THROW("the model's session buffers would take " + std::to_string(total) + " bytes, more than the " +
              std::to_string(sessionBufferLimit) + " bytes (64 MiB) one session may take beyond its weights");
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
