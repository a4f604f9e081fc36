#pragma once

// STAND-IN: how a computer's reachability is checked. The reachability module
// in src/network defines this type; until it is merged, the general options
// use this copy of the same name and ordinals. Replace this header with that
// one's include (the ordinals are what the options file stores).
enum TCheckStateType : int
{
  cstNone = 0,
  cstPing = 1,
  cstTCPConnect = 2,
};
