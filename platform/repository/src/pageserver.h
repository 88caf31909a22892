// The page server's makers, for the session and the library's class registration.
#pragma once

#include "objects.h"

namespace repository {
HRESULT makeReportFactory(const ContentPtr& content, IUnknown** factory);
void registerPageServerClasses();
void revokePageServerClasses();
} // namespace repository
