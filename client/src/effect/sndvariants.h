#pragma once
// The sound variants of snd_rand: each sound row gives the probabilities of
// up to ten variants, kept as running sums; a draw x in [0, 1) picks the
// first variant whose sum is above x, and nothing once x passes the last
// sum (a row adding up to less than 1 is silent by chance). Plain data, no
// tables: the sound manager fills the rows from its database.
namespace sndvariants
{
inline constexpr int kVariants = 10;
// Sums may pass 1 by rounding, not by more than 2^-20.
inline constexpr float kSumLimit = 1.0000009536743164f;

// The running sums of one row's probabilities into sums (which start at 0).
// False when a sum passes kSumLimit: that sum is stored and the entries
// after it stay 0. A NaN probability counts as passing.
bool SumRow(const float (&probabilities)[kVariants], float (&sums)[kVariants]);

// The variant 0..9 of the draw x, or -1 for none.
int VariantOfDraw(const float (&sums)[kVariants], float x);
} // namespace sndvariants
