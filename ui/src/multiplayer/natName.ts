const NAT_NAMES = [
  "Unknown",
  "OpenInternet",
  "NoPAT",
  "FullCone",
  "Restricted",
  "PortRestricted",
  "Symmetric",
  "SymUdpFirewall",
  "SymmetricEasyInc",
  "SymmetricEasyDec",
];

// The name of a NAT type number as the peers report it.
export function natName(n: number): string {
  return NAT_NAMES[n] ?? `NAT${n}`;
}

// How often the peers are asked again while connected: a peer behind a known NAT changes little.
export function peerPollMs(localNat: number | null): number {
  return localNat !== null && localNat !== 0 ? 60_000 : 10_000;
}
