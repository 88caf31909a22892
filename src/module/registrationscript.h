// The registration script that every class of the module shares (ktlov.rgs), as UTF-8 text.
#pragma once

extern const char kRegistrationScript[];
