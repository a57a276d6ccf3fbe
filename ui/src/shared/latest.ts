// Requests whose answers may overtake each other (a list reloaded twice, a search typed ahead, a skin changed
// while the previous one still loads): each request is numbered, and only the answer of the newest one is
// applied. An older answer arriving later is dropped, and so is an older failure, since a newer request is
// already on its way.

export interface LatestOnly {
  // Runs `request` as the newest request. When it answers and no newer request began meanwhile, `apply` gets
  // the answer (synchronously, before anything else can start a request) and the promise resolves true;
  // otherwise it resolves false. The newest request's failure rejects; an older one's is dropped.
  run<T>(request: () => Promise<T>, apply: (answer: T) => void): Promise<boolean>;
}

export function latestOnly(): LatestOnly {
  let newest = 0;
  return {
    async run<T>(request: () => Promise<T>, apply: (answer: T) => void): Promise<boolean> {
      const ticket = ++newest;
      let answer: T;
      try {
        answer = await request();
      } catch (e) {
        if (ticket !== newest) return false;
        throw e;
      }
      if (ticket !== newest) return false;
      apply(answer);
      return true;
    },
  };
}
