#include "review/logic/review_state.h"

namespace review {

ReviewState Review;

}  // namespace review
