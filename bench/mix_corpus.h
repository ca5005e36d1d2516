#pragma once
// Generated inputs for the packer benchmark: made from fixed seeds alone, so the same
// bytes come out on every machine and in every work tree, and sizes measured once stay
// comparable. Text stands for licences and help files, "program" for executables
// (instruction-like code, tables of addresses, strings), and a mix joins files of every
// kind (text, programs, already-compressed data, sparse data) to a given size.

#include <cstddef>
#include <cstdint>
#include <vector>

using MixBytes = std::vector<std::uint8_t>;

MixBytes GeneratedText(std::size_t size, unsigned seed);
MixBytes GeneratedProgram(std::size_t size, unsigned seed);
MixBytes GeneratedMix(std::size_t size, unsigned seed);
