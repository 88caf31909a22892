// The whole programming interface of the ORB, for code that uses most of it (client proxies and
// their type support).
#pragma once

#include "orb/any.h"
#include "orb/buffer.h"
#include "orb/cdr.h"
#include "orb/client.h"
#include "orb/exceptions.h"
#include "orb/object.h"
#include "orb/orb.h"
#include "orb/properties.h"
#include "orb/refcount.h"
#include "orb/sequence.h"
#include "orb/strings.h"
#include "orb/typecode.h"
#include "orb/types.h"
