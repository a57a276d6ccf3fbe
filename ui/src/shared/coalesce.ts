// Saves of state that changes faster than it can be written (settings typed key by key): one save is on its
// way at a time, and every change made meanwhile is merged into the single save that follows it. `save`
// reads the state as it stands when it leaves, so the last save always carries the latest state, and saves
// leave in the order of the changes: an older text can never overwrite a newer one.

export interface Coalesced {
  // Asks for a save of the state as it will stand when the save leaves.
  request(): void;
  // Resolves once every change requested so far has been saved (or its save has failed).
  settled(): Promise<void>;
}

// `save` must not throw for the chain's sake: a failure is handed to `failed` and later saves still leave.
export function coalesced(save: () => Promise<void>, failed: (e: unknown) => void): Coalesced {
  let pending = false;
  let running: Promise<void> | null = null;

  async function drain(): Promise<void> {
    while (pending) {
      pending = false;
      try {
        await save();
      } catch (e) {
        failed(e);
      }
    }
    running = null;
  }

  return {
    request() {
      pending = true;
      running ??= drain();
    },
    settled() {
      return running ?? Promise.resolve();
    },
  };
}

// One chain per key (an instance id): saves of different keys do not wait for each other.
export function coalescedByKey<K>(save: (key: K) => Promise<void>, failed: (key: K, e: unknown) => void) {
  const chains = new Map<K, Coalesced>();
  function chain(key: K): Coalesced {
    let c = chains.get(key);
    if (!c) {
      c = coalesced(
        () => save(key),
        (e) => failed(key, e),
      );
      chains.set(key, c);
    }
    return c;
  }
  return {
    request: (key: K) => chain(key).request(),
    settled: (key: K) => chains.get(key)?.settled() ?? Promise.resolve(),
    settledAll: () => Promise.all([...chains.values()].map((c) => c.settled())).then(() => undefined),
  };
}
