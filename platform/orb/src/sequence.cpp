// Encoding of the ORB's wide-string sequence.
#include "orb/sequence.h"

void OBMarshal(const OBWStrSeq& seq, OBWriteCursor& out)
{
    OBMarshal(seq.length(), out);
    for (CORBA_ULong i = 0; i < seq.length(); ++i)
        OBMarshal(seq[i], out);
}

void OBMarshalCount(const OBWStrSeq& seq, CORBA_ULong& count)
{
    OBMarshalCount(seq.length(), count);
    for (CORBA_ULong i = 0; i < seq.length(); ++i)
        OBMarshalCount(seq[i], count);
}

void OBUnmarshal(OBWStrSeq& seq, OBReadCursor& in, bool swap)
{
    CORBA_ULong length;
    // Each element is at least its byte count.
    OBUnmarshalSequenceLength(length, in, swap, 4);
    seq.length(length);
    for (CORBA_ULong i = 0; i < length; ++i)
        OBUnmarshal(seq[i], in, swap);
}
