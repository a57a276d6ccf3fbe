import { onBeforeUnmount, shallowRef, watch, type ShallowRef } from "vue";

// The picture at an address, loaded again when the address changes; null while loading, after a failure and
// for no address. Only the latest address counts: a slow earlier picture never replaces a newer one.
export function useImage(source: () => string | null | undefined): ShallowRef<HTMLImageElement | null> {
  const image = shallowRef<HTMLImageElement | null>(null);
  let current: HTMLImageElement | null = null;
  const stop = watch(
    source,
    (src) => {
      if (current) current.onload = current.onerror = null;
      image.value = null;
      current = null;
      if (!src) return;
      const img = new Image();
      current = img;
      img.onload = () => {
        if (current === img) image.value = img;
      };
      img.onerror = () => {
        if (current === img) image.value = null;
      };
      img.src = src;
    },
    { immediate: true },
  );
  onBeforeUnmount(() => {
    stop();
    if (current) current.onload = current.onerror = null;
  });
  return image;
}
