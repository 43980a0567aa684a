# SPDX-License-Identifier: MIT
"""The camera frame: 202 rows of 404 little-endian 16-bit words, a group of four
words (Cb, Y left, Cr, Y right) for two pixels, 12-bit samples in the upper
bits, chroma offset 2048, timing words in the first and last two words."""

import numpy as np

from .protocol import CHROMA_ZERO, FRAME_BYTES, FRAME_SIDE, SAMPLE_SHIFT, TIMING, WORDS_PER_ROW


def _words(raw):
    if len(raw) != FRAME_BYTES:
        raise ValueError("a frame has %d bytes, not %d" % (FRAME_BYTES, len(raw)))
    return np.frombuffer(raw, dtype="<u2").reshape(FRAME_SIDE, WORDS_PER_ROW)


def frame_valid(raw):
    """True for a full-length frame with its four timing words."""
    if len(raw) != FRAME_BYTES:
        return False
    w = np.frombuffer(raw, dtype="<u2")
    return (int(w[0]), int(w[1]), int(w[-2]), int(w[-1])) == TIMING


def decode_frame(raw, data_format=0):
    """The picture of a frame as a NumPy array.

    Format 1 (luma only): the 12-bit luma, uint16, 202 x 202.
    Format 0: int16, 3 x 202 x 202: the Y plane (0..4095) and the Cb and Cr
    planes (-2048..2047), each chroma sample given to both pixels of its group.
    The timing words stand in for samples of pixels (0, 0) and (201, 201).
    """
    samples = _words(raw) >> SAMPLE_SHIFT
    luma = samples[:, 1::2]
    if data_format == 1:
        return luma.astype(np.uint16)
    planes = np.empty((3, FRAME_SIDE, FRAME_SIDE), dtype=np.int16)
    planes[0] = luma
    planes[1] = np.repeat(samples[:, 0::4].astype(np.int16) - CHROMA_ZERO, 2, axis=1)
    planes[2] = np.repeat(samples[:, 2::4].astype(np.int16) - CHROMA_ZERO, 2, axis=1)
    return planes
