// Row loops that vectorise far better with AVX2 are compiled twice; the processor picks its
// version at load time. Templates take no clones with clang: mark plain functions only.
#pragma once

#if defined(__x86_64__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif
