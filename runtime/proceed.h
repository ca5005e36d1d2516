#pragma once
// The cancellation flag shared by the work pages, their byte source and sink and the
// decoder: 1 while a work page may go on, 0 once it must stop.

#include <cstdint>

extern std::int32_t Proceed;
