import { invoke } from './transport';

/** A JSON key-value file owned by the back end, opened by name. */
export class Store {
  private constructor(private readonly rid: number) {}

  static async load(path: string): Promise<Store> {
    return new Store(await invoke<number>('plugin:store|load', { path }));
  }

  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[T, boolean]>('plugin:store|get', { rid: this.rid, key });
    return exists ? value : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    await invoke('plugin:store|set', { rid: this.rid, key, value });
  }

  /**
   * Writes the file. Answers the API-key slots whose key the keyring did not take: the back end
   * keeps those for this session only, and never writes them.
   */
  async save(): Promise<string[]> {
    const reply = await invoke<{ sessionOnly?: unknown } | null>('plugin:store|save', { rid: this.rid });
    const slots = reply?.sessionOnly;
    return Array.isArray(slots) ? slots.filter((slot): slot is string => typeof slot === 'string') : [];
  }
}
