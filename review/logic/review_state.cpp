/*
 * Defines the review state, default-constructed in each thread with an empty separator.
 */
#include "review/logic/review_state.h"

namespace review {

thread_local ReviewState Review;

}  // namespace review
