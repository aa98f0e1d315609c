// Memory for a picture's pixels: the bitmaps' and the benchmark floor's, from this one allocator.
// A large picture lies on huge pages, so that its first use costs a few page faults instead of one
// for every 4 KiB.
#pragma once

#include <QImage>

// An image of the size and format (neither side 0) whose bytes are not yet written; null when its
// memory cannot be had.
QImage AllocatePixelImage(int width, int height, QImage::Format format);
