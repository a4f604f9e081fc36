#pragma once
// placeholder until the reachability checks land
enum TCheckStateType { cstNone, cstPing, cstTCPConnect };
