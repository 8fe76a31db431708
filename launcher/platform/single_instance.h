#pragma once

enum class InstanceClaim { only, another };

// Claims the one launcher of this logon session. The claim is held until the process ends.
// Any failure other than finding another launcher counts as the only instance.
InstanceClaim claimSingleInstance();
