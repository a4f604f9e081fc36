#pragma once
// placeholder until the delivery types land
enum TSessionScope { ssAllSessions, ssActive, ssLoggedOn, ssConsole };
