// The ORB configuration helper. On the system's original platform it tuned the ORB from the
// command line and the registry before and after initialisation; this ORB takes its settings from
// OBProperties, so the three steps have nothing to configure and succeed without effect. The argument
// list and the registry context are the utility library's and are only passed through.
#pragma once

#include "orb/orb.h"

class CParamLineArgs;
class CompanyRegistry;

class ZMI_Config {
public:
    static bool Initialize_BeforeORBInit(CParamLineArgs& args, CompanyRegistry& registry, int serverType);
    static bool Initialize_BeforeBOAInit(CParamLineArgs& args, CompanyRegistry& registry);
    // The ORB and adapter holders are counted references; passing `CORBA_ORB::_duplicate(orb)`
    // hands one over, and it is given back when the call returns.
    static bool Initialize_AfterORBBOAInit(CParamLineArgs& args, CompanyRegistry& registry, CORBA_ORB_var orb,
                                           CORBA_BOA_var boa, bool flag);
};
