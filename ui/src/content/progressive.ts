import { onBeforeUnmount, type Ref, ref, watch } from "vue";

// How many entries of a long list to draw: the first screenful at once, then more with every frame, so a
// panel of hundreds of mods opens and answers the player before the last entry is built.
export function useProgressive(total: Ref<number>, first = 30, step = 60): Ref<number> {
  const shown = ref(Math.min(total.value, first));
  let frame = 0;
  const grow = (): void => {
    shown.value = Math.min(total.value, shown.value + step);
    frame = shown.value < total.value ? requestAnimationFrame(grow) : 0;
  };
  watch(
    total,
    (n) => {
      cancelAnimationFrame(frame);
      shown.value = Math.min(n, Math.max(first, Math.min(shown.value, n)));
      frame = shown.value < n ? requestAnimationFrame(grow) : 0;
    },
    { immediate: true },
  );
  onBeforeUnmount(() => cancelAnimationFrame(frame));
  return shown;
}
