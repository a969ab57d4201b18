// The process-wide pseudo-random source.
#pragma once
#include <cstdint>

void seedrandom(uint64_t seed);
void seedrandom_clock();
// A number from 0 to n-1, each with equal chance; 0 when n < 1.
int drawrandom(int n);
