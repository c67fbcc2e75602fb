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

  async save(): Promise<void> {
    await invoke('plugin:store|save', { rid: this.rid });
  }
}
