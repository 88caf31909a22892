// The configuration helper's steps. Every setting this ORB has is an OBProperties key or an
// environment variable, so there is nothing for these steps to apply.
#include "orb/zmi_config.h"

bool ZMI_Config::Initialize_BeforeORBInit(CParamLineArgs&, CompanyRegistry&, int)
{
    return true;
}

bool ZMI_Config::Initialize_BeforeBOAInit(CParamLineArgs&, CompanyRegistry&)
{
    return true;
}

bool ZMI_Config::Initialize_AfterORBBOAInit(CParamLineArgs&, CompanyRegistry&, CORBA_ORB_var, CORBA_BOA_var, bool)
{
    return true;
}
